// A program that loads Qt Core and nothing else: what any Qt command line tool pays to start.
#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return QCoreApplication::applicationName().isEmpty() ? 1 : 0;
}

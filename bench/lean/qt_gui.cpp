// A program that loads Qt Core and Qt Gui (an image, no display): the start of a tool that
// draws pictures.
#include <QCoreApplication>
#include <QImage>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image.isNull() ? 1 : 0;
}

// Benchmark driver (not a test): Make PDF through the main window, offscreen, on the page files of
// a folder. Prints the seconds from the click to the file on disk and how often the status line
// was repainted during the run. Used by bench/make_pdf.sh.
#include "PeakMemory.h"
#include "support/Child.h"
#include "support/SilentDesktop.h"
#include "ui/shell/TFrmMain.h"

#include "quillbox/settings/Options.h"
#include "quillbox/settings/SettingsFile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>

using namespace qbx;
using qbx::test::child;

namespace {

// Counts the paints of the status line and the texts it showed.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QLabel* label) : label_(label) { label->installEventFilter(this); }
    int paints = 0;
    std::set<QString> texts;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == label_ && e->type() == QEvent::Paint) {
            ++paints;
            texts.insert(label_->text());
        }
        return false;
    }

private:
    QLabel* label_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " PAGE-FOLDER OUT.pdf\n";
        return 2;
    }
    const std::string home = argv[1];
    setenv("QUILLBOX_HOME", home.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    settings::Options live = settings::defaultOptions(home + "/");
    live.showPDF = false;
    live.addRecent = false;
    live.showTips = false;
    {
        settings::SettingsFile ini(home + "/quillbox.ini");
        settings::saveOptions(ini, "Default", live);
    }

    // Make PDF with a "make" file asks nothing; anything asked here is a fault of the run.
    test::SilentPrompts prompts;
    prompts.onMessage = [](std::string_view text) {
        std::cerr << "unexpected message: " << text << "\n";
        std::exit(1);
    };
    test::SilentShell shell;
    SystemClock clock;
    ui::MainWindowServices s;
    s.args = {"make", argv[2]};
    s.prompts = &prompts;
    s.shell = &shell;
    s.clock = &clock;
    ui::TFrmMain w(std::move(s));
    bool ended = false;
    w.EndProgramAtOnce = [&] { ended = true; };
    w.show();
    w.runStartTimer();
    QCoreApplication::processEvents();

    PaintCounter counter(&child<QLabel>(w, "StatusText"));
    QElapsedTimer t;
    t.start();
    child<QPushButton>(w, "BtnPDF").click();
    const double seconds = t.nsecsElapsed() / 1e9;
    if (!ended) {
        std::cerr << "the run did not finish\n";
        return 1;
    }
    std::printf("%.3f %d %zu %.0f\n", seconds, counter.paints, counter.texts.size(),
                peakResidentMegabytes());
    return 0;
}

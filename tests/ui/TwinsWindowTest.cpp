// Pages without their black-and-white twins, through the main window: the gallery first, the
// twins after, in the background, with their progress in the status line.
#include "support/Child.h"
#include "support/ScriptedPrompts.h"
#include "ui/shell/TFrmMain.h"

#include "quillbox/common/TempFiles.h"
#include "quillbox/imaging/Image.h"
#include "quillbox/pages/PageStore.h"
#include "quillbox/settings/Options.h"
#include "quillbox/settings/SettingsFile.h"

#include <QAction>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

using namespace qbx;
using namespace qbx::ui;
using qbx::test::child;
namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The imaging library's codec, with the twins of other threads held until the test lets them
// go (at most `holdFor`), so that the test sees the window before they are made. Twins made
// on the window's own thread are not held.
class HeldTwinsCodec : public pages::PageCodec {
public:
    explicit HeldTwinsCodec(std::chrono::milliseconds holdFor) : holdFor_(holdFor) {}
    std::thread::id windowThread = std::this_thread::get_id();

    Loaded load(const std::string& jpg) override { return real().load(jpg); }
    Loaded loadFitted(const std::string& jpg, Box box) override {
        return real().loadFitted(jpg, box);
    }
    bool loadsConcurrently() const override { return true; }
    void rotate(const std::string& jpg, const std::string& tif, int angle) override {
        real().rotate(jpg, tif, angle);
    }
    void makeTwin(const std::string& jpg, const std::string& tif) override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++held_;
            if (std::this_thread::get_id() != windowThread)
                released_.wait_for(lock, holdFor_, [this] { return open_; });
        }
        real().makeTwin(jpg, tif);
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        released_.notify_all();
    }
    int held() {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_;
    }

private:
    static pages::PageCodec& real() { return pages::imagingPageCodec(); }
    std::chrono::milliseconds holdFor_;
    std::mutex mutex_;
    std::condition_variable released_;
    int held_ = 0;
    bool open_ = false;
};

} // namespace

class TwinsWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    test::ScriptedPrompts prompts;
    test::RecordingShell shell;
    FixedClock clock;

    std::string file(const std::string& name) const {
        return home->path().toStdString() + "/" + name;
    }

    // Page JPEGs without twins, as a folder copied from elsewhere or a run killed early has them.
    void pagesWithoutTwins(int count) {
        const std::string jpeg = slurp(std::string(QBX_TEST_DATA) + "/pdfwriter/page.jpg");
        for (int i = 1; i <= count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "img%04d.jpg", i);
            std::ofstream(file(name), std::ios::binary) << jpeg;
        }
    }
    bool allTwinsThere(int count) const {
        for (int i = 1; i <= count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "img%04d.tif", i);
            if (!fs::exists(file(name)))
                return false;
        }
        return true;
    }
    bool temporariesLeft() const {
        for (const auto& e : fs::directory_iterator(home->path().toStdString()))
            if (isOurTempName(e.path().filename().string()))
                return true;
        return false;
    }

    std::unique_ptr<TFrmMain> start(pages::PageCodec& codec, std::vector<std::string> args = {}) {
        settings::Options o;
        o.showTips = false;
        settings::SettingsFile ini(file("quillbox.ini"));
        settings::saveOptions(ini, "Default", o);
        MainWindowServices s;
        s.args = std::move(args);
        s.prompts = &prompts;
        s.shell = &shell;
        s.clock = &clock;
        s.codec = &codec;
        auto w = std::make_unique<TFrmMain>(std::move(s));
        w->EndProgramAtOnce = [] {};
        w->show();
        w->runStartTimer();
        return w;
    }

private slots:
    void init() {
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        qputenv("QUILLBOX_HOME", home->path().toUtf8());
        prompts = {};
    }

    void galleryShowsBeforeTheTwinsThenEveryTwinAppears() {
        pagesWithoutTwins(6);
        HeldTwinsCodec codec(std::chrono::milliseconds(10000)); // until opened below
        auto w = start(codec);
        // Every page is in the gallery, and no twin has been made yet.
        QCOMPARE(w->store().count(), 6);
        for (int i = 1; i <= 6; ++i)
            QVERIFY(!fs::exists(file("img000" + std::to_string(i) + ".tif")));
        QTRY_VERIFY(codec.held() > 0);
        QTRY_VERIFY(w->findChild<QLabel*>("LblTwins") &&
                    w->findChild<QLabel*>("LblTwins")->isVisible());
        QVERIFY(child<QLabel>(*w, "LblTwins").text().startsWith("Making black-and-white copies: "));
        QVERIFY(child<QLabel>(*w, "LblTwins").text().endsWith(" of 6"));
        codec.open();
        QTRY_VERIFY(allTwinsThere(6));
        QTRY_VERIFY(!child<QLabel>(*w, "LblTwins").isVisible());
        QVERIFY(!temporariesLeft());
        QVERIFY(prompts.messages().empty());
    }

    // Right after the start, a black-and-white PDF has every page's own twin, not an empty page.
    void blackAndWhitePdfRightAfterStartHasEveryTwin() {
        pagesWithoutTwins(4);
        HeldTwinsCodec codec(std::chrono::milliseconds(300));
        auto w = start(codec, {"make", file("bw.pdf")});
        QVERIFY(!allTwinsThere(4));
        child<QAction>(*w, "PDFBW").trigger();
        QVERIFY2(prompts.messages().empty(),
                 prompts.messages().empty() ? "" : prompts.messages()[0].c_str());
        QVERIFY(fs::exists(file("bw.pdf")));
        QProcess images;
        images.start("pdfimages", {"-list", QString::fromStdString(file("bw.pdf"))});
        QVERIFY(images.waitForFinished(60000));
        const QStringList lines =
            QString::fromUtf8(images.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2 + 4); // two heading lines, one image a page
        for (int i = 2; i < lines.size(); ++i)
            QVERIFY2(lines[i].simplified().split(' ').value(7) == "1", qPrintable(lines[i]));
    }

    // Closing while twins are made ends the threads and leaves no half-written file behind.
    void closingWhileTwinsAreMadeLeavesNothingHalfDone() {
        pagesWithoutTwins(6);
        HeldTwinsCodec codec(std::chrono::milliseconds(200));
        auto w = start(codec);
        QTRY_VERIFY(codec.held() > 0);
        w->close();
        QVERIFY(!temporariesLeft());
        const int made = int(std::count_if(
            fs::directory_iterator(home->path().toStdString()), fs::directory_iterator(),
            [](const auto& e) { return e.path().extension() == ".tif"; }));
        QVERIFY(made < 6); // the queue was dropped, not worked off
        w.reset();
        QVERIFY(!temporariesLeft());
    }
};

QTEST_MAIN(TwinsWindowTest)
#include "TwinsWindowTest.moc"

// The window's start loads none of the modules (text recognition, import, delivery), nor the
// libraries they bring: the gallery is complete before any of them is needed.
#include "support/ScriptedPrompts.h"
#include "ui/shell/TFrmMain.h"

#include "quillbox/common/Clock.h"
#include "quillbox/delivery/DeliveryModule.h"
#include "quillbox/ocr/OcrModule.h"
#include "quillbox/pages/PageStore.h"
#include "quillbox/pdfimport/ImportModule.h"
#include "quillbox/settings/Options.h"
#include "quillbox/settings/SettingsFile.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>

using namespace qbx;
using namespace qbx::ui;
namespace fs = std::filesystem;

namespace {

// Reads the whole of the process's memory map (Linux's /proc/self/maps) into one string; every
// mapped shared library appears there by its path, so a substring search tells whether it is
// loaded.
std::string mappedFiles() {
    std::ifstream maps("/proc/self/maps");
    return std::string(std::istreambuf_iterator<char>(maps), {});
}

} // namespace

class LeanStartTest : public QObject {
    Q_OBJECT

private slots:
    void galleryBeforeAnyModule() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        qputenv("QUILLBOX_HOME", home.path().toUtf8());
        const std::string folder = home.path().toStdString() + "/";
        // Three page files in the program folder, so the start-up has a gallery of three pages to
        // build, which is checked below.
        for (const char* name : {"img0001.jpg", "img0002.jpg", "img0003.jpg"})
            fs::copy_file(QBX_TEST_DATA "/pdfwriter/page.jpg", folder + name);
        // Options with tips turned off, saved under "Default" before the window reads them.
        settings::Options o;
        o.showTips = false;
        settings::SettingsFile ini(folder + "quillbox.ini");
        settings::saveOptions(ini, "Default", o);

        test::ScriptedPrompts prompts;
        test::RecordingShell shell;
        SystemClock clock;
        MainWindowServices s;
        s.prompts = &prompts;
        s.shell = &shell;
        s.clock = &clock;
        TFrmMain w(std::move(s));
        w.EndProgramAtOnce = [] {};
        w.show();
        w.runStartTimer();
        QCOMPARE(w.store().count(), 3);

        // Each module is checked through its spec, and a failure names the spec's file.
        for (const ModuleSpec* spec :
             {&ocr::ocrModule(), &pdfimport::importModule(), &delivery::deliveryModule()})
            QVERIFY2(!moduleLoaded(*spec), spec->file);
        const std::string maps = mappedFiles();
        // Names are matched as substrings of the mapped paths, so a library counts whatever
        // version suffix its file has.
        for (const char* lib : {"libpoppler", "libtesseract", "liblept", "libcurl"})
            QVERIFY2(maps.find(lib) == std::string::npos, lib);
    }
};

QTEST_MAIN(LeanStartTest)
#include "LeanStartTest.moc"

// The settings file that saving the options writes, byte for byte, against files in
// tests/data/settings/. QBX_UPDATE_GOLDEN=1 rewrites them; the diff then shows what changed.
#include "quillbox/settings/LoginName.h"
#include "quillbox/settings/Options.h"
#include "quillbox/settings/PasswordCipher.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

using namespace qbx::settings;
using qbx::test::TempDir;

namespace {

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The goldens hold floats with a point; the file holds them with the locale's separator, which
// the settings file itself tells us by writing one.
std::string localised(std::string text) {
    TempDir dir;
    SettingsFile probe(dir.file("probe.ini"));
    probe.WriteFloat("S", "K", 0.5);
    const char separator = dir.read("probe.ini").at(std::string("[S]\nK=0").size());
    std::string lower = text;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* key : {"\nquickscanwidth=", "\nquickscanheight="}) {
        for (auto at = lower.find(key); at != std::string::npos; at = lower.find(key, at + 1)) {
            const auto end = text.find('\n', at + 1);
            for (auto i = at + 1; i < end; ++i)
                if (text[i] == '.')
                    text[i] = separator;
        }
    }
    return text;
}

void expectGolden(const std::string& actual, const std::string& name) {
    const std::string golden = std::string(QBX_TEST_DATA) + "/settings/" + name;
    if (const char* u = std::getenv("QBX_UPDATE_GOLDEN"); u && std::string(u) == "1") {
        std::ofstream(golden, std::ios::binary) << actual;
        return;
    }
    const std::string expected = readBytes(golden);
    ASSERT_FALSE(expected.empty())
        << "missing golden " << golden << " (make it with QBX_UPDATE_GOLDEN=1)";
    EXPECT_EQ(actual, localised(expected)) << name;
}

// Every value away from its default, the custom quickscan size chosen.
Options everythingChanged() {
    Options o = defaultOptions("/opt/qbx/");
    o.scanType = ScanType::KodakImgscan;
    o.jpegQualityIndex = 0;
    o.scanMakePDF = true;
    o.ocr = true;
    o.ocrLanguage = "eng+deu";
    o.monoCompression = MonoCompression::Smallest;
    o.doubleFeedDetection = false;
    o.autoRotate = true;
    o.deskew = true;
    o.quickScanCrop = 1;
    o.quickScanWidth = 21.5;
    o.quickScanHeight = 7.5; // the dialog shows one decimal
    o.scanDitherEnhance = true;
    o.scanDitherThreshold = 91;
    o.scanDitherDim = 33;
    o.outPath = "/srv/scans/out";
    o.allowSave = false;
    o.saveAsFormat = "Scan_xxx.pdf";
    o.pageSize = PageSize::A4;
    o.pageFlags = 3;
    o.pdfDefaultIndex = 1;
    o.bookmarks = BookmarkDisplay::Hide;
    o.separateFiles = true;
    o.showPDF = false;
    o.addRecent = false;
    o.delPDF = true;
    o.close = true;
    o.sendEmail = true;
    o.sendEmailTo = "office@example.org";
    o.pdfAuthor = "Zoë Author";
    o.protectionEnabled = true;
    o.ownerPassword = "boss";
    o.userPassword = "reader";
    o.protectionCipher = 2;
    o.protection = {true, false, true, false, false, true, false, true};
    o.menuEnableFlags = 0x2AB;
    o.menuEnableFlags2 = 16384 + 8192 + 'R';
    o.showTips = false;
    o.scanStart = true;
    o.delStart = true;
    o.confirmDel = false;
    o.eventScanResDelete = false;
    o.eventScanResIndex = 7;
    o.eventScanPDF = 2;
    o.eventScanPrompt = false;
    o.eventScanSave = "UserName_x.pdf";
    o.eventScanView = false;
    o.eventScanClose = false;
    o.eventEmailResDelete = false;
    o.eventEmailResIndex = 9;
    o.eventEmailPDF = 1;
    o.eventEmailPrompt = true;
    o.eventEmailSave = "scan.pdf";
    o.eventEmail = "boss@example.org";
    o.eventEmailClose = false;
    return o;
}

// No choice in any list or radio group, values outside their ranges, passwords that could not
// be deciphered: what saving makes of a file edited by hand.
Options nothingChosen() {
    Options o = defaultOptions("/opt/qbx/");
    o.scanType = ScanType::None;
    o.jpegQualityIndex = -1;
    o.quickScanCrop = -1;
    o.quickScanWidth = 99;
    o.scanDitherThreshold = 10;
    o.scanDitherDim = 200;
    o.outPath = "/srv/out//";
    o.pageFlags = 0xFF;
    o.pdfDefaultIndex = -1;
    o.bookmarks = BookmarkDisplay::None;
    o.protectionCipher = 0;
    o.ownerPasswordUndeciphered = "not base64 !!";
    o.userPasswordUndeciphered = "c3RhbGU=";
    o.menuEnableFlags = 0xFFFF;
    o.menuEnableFlags2 = 0;
    o.eventScanResIndex = -1;
    o.eventScanPDF = -1;
    o.eventEmailResIndex = -1;
    o.eventEmailPDF = -1;
    return o;
}

Options cropToA4() {
    Options o = defaultOptions("/opt/qbx/");
    o.quickScanCrop = 2;
    o.quickScanWidth = 3; // not written: only the custom size keeps a width
    o.bookmarks = BookmarkDisplay::ShowIfSeveralPages;
    return o;
}

struct GoldenCase {
    const char* golden;
    const char* profile;
    const char* startingFile; // what the settings file holds before the save
    std::function<Options()> options;
};

const GoldenCase kCases[] = {
    {"defaults.ini", "Default", "", [] { return defaultOptions("/opt/qbx/"); }},
    {"everything-changed.ini", "Office", "", everythingChanged},
    {"nothing-chosen.ini", "Default", "", nothingChosen},
    {"crop-to-a4.ini", "Default", "", cropToA4},
    // Known keys keep their lines, unknown keys and other sections stay, new keys go last.
    {"over-an-existing-file.ini", "Office",
     "[Form]\nWidth=500\n[Office]\nScannerRes=300\nPageSizeIndex=1\nUnknown=kept\n"
     "quickscanwidth=4\nShowTips=1\n[QuickScan]\nWidth=9\n",
     everythingChanged},
};

} // namespace

TEST(OptionsGolden, SavedFileIsByteForByteTheKnownOne) {
    // The passwords are enciphered with the built-in passphrase.
    ::unsetenv("QUILLBOX_PASSPHRASE");
    // The default author is the login's full name: one fixed login, whoever runs the test.
    SetGecosLookup([] { return std::optional<std::string>("Ada Lovelace,Room 1,555-0100,,"); });
    struct Restore {
        ~Restore() { SetGecosLookup({}); }
    } restore;
    for (const GoldenCase& c : kCases) {
        SCOPED_TRACE(c.golden);
        TempDir dir;
        const std::string path = dir.file("quillbox.ini");
        if (*c.startingFile)
            dir.write("quillbox.ini", c.startingFile);
        SettingsFile f(path);
        saveOptions(f, c.profile, c.options());
        const std::string written = dir.read("quillbox.ini");
        expectGolden(written, c.golden);

        // Loading reads back every key that was written: saving what was loaded into an empty
        // file gives the same profile section again.
        if (*c.startingFile)
            continue;
        const Options back = loadOptions(f, c.profile, "/opt/qbx/");
        const std::string again = dir.file("again.ini");
        SettingsFile g(again);
        saveOptions(g, c.profile, back);
        EXPECT_EQ(readBytes(again), written);
    }
}

/*
 * Checks how a profile's options travel between the Options struct and a settings file, along with
 * the form geometry, scanner choice and profile-argument helpers that share that file. loadOptions
 * reads one profile section and fills missing keys from defaults, the [QuickScan] section or the
 * desktop's paper. It also maps out-of-range values onto what the dialog can show. saveOptions
 * writes every field back, enciphering passwords. Each test builds a SettingsFile over a path in a
 * fresh TempDir, often before the file exists, so loading from nothing and a first save are both
 * exercised.
 */
#include "quillbox/settings/Options.h"
#include "quillbox/common/Error.h"
#include "quillbox/settings/DesktopPaper.h"
#include "quillbox/settings/LoginName.h"
#include "quillbox/settings/PasswordCipher.h"
#include "quillbox/settings/SettingsContext.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace qbx::settings;
using qbx::test::ScopedEnv;
using qbx::test::TempDir;

TEST(Options, FirstStartGivesTheDefaults) {
    TempDir dir;
    const SettingsFile f(dir.file("quillbox.ini"));
    // Nothing has been written, so every field comes from the defaults; the folder argument
    // "/opt/qbx/" yields the outPath "/opt/qbx/PDFs" checked below.
    const Options o = loadOptions(f, "Default", "/opt/qbx/");
    EXPECT_EQ(o.scanType, ScanType::Advanced);
    EXPECT_EQ(o.jpegQualityIndex, 6);
    // jpegQuality() turns the list index into a quality value: index 6 gives 70, and with no index
    // chosen (-1) it still gives 70.
    EXPECT_EQ(o.jpegQuality(), 70);
    EXPECT_EQ(o.outPath, "/opt/qbx/PDFs");
    EXPECT_EQ(o.saveAsFormat, "yyyy_mm_dd_x.pdf");
    EXPECT_EQ(o.scanDitherThreshold, 80);
    EXPECT_EQ(o.scanDitherDim, 60);
    EXPECT_EQ(o.pageSize, desktopPageSize()); // the desktop's paper: see DesktopPaperTest
    EXPECT_TRUE(o.autoLandscape() && !o.expandToBigger() && !o.shrinkToSmaller());
    // Visibility follows bit i of menuEnableFlags: a stored 31 (bits 0 to 4) shows entries 0 to 4
    // and hides 5 to 9, while a first start shows all ten.
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(o.menuEntryVisible(i));
    EXPECT_EQ(o.menuEnableFlags2, 16468);
    EXPECT_TRUE(o.confirmDel && o.showTips && o.allowSave && o.showPDF && o.addRecent);
    EXPECT_EQ(o.protectionCipher, 3); // AES-256
    for (bool p : o.protection)
        EXPECT_TRUE(p);
    EXPECT_EQ(o.eventScanResIndex, 4);
    EXPECT_TRUE(o.eventScanPrompt);
    EXPECT_FALSE(o.eventEmailPrompt);
    EXPECT_EQ(o.eventEmailSave, "attach.pdf");
    EXPECT_FALSE(dir.exists("quillbox.ini")); // reading writes nothing
}

// The custom crop starts as the desktop's paper until a size is stored, in the profile or in
// the [QuickScan] section that seeds it.
TEST(Options, CustomCropStartsAsTheDesktopsPaper) {
    // Sizes are in inches: A4's 210 by 297 mm divide by 25.4 to about 8.27 by 11.69, and Letter is
    // 8.5 by 11. The near comparison absorbs that division's rounding.
    struct Case {
        const char* papersize;
        const char* stored;
        double width, height;
    } cases[] = {
        {"a4", "", 210 / 25.4, 297 / 25.4},
        {"letter", "", 8.5, 11},
        {"a4", "[QuickScan]\nWidth=5\nHeight=7\n", 5, 7},
        {"a4", "[Default]\nQuickScanWidth=6\nQuickScanHeight=9\n", 6, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.papersize) + " " + c.stored);
        ScopedEnv size("PAPERSIZE", c.papersize);
        TempDir dir;
        // An empty text still creates the file, so the first two cases load from an empty file
        // rather than a missing one.
        dir.write("quillbox.ini", c.stored);
        const Options o = loadOptions(SettingsFile(dir.file("quillbox.ini")), "Default", "/q/");
        EXPECT_NEAR(o.quickScanWidth, c.width, 1e-9);
        EXPECT_NEAR(o.quickScanHeight, c.height, 1e-9);
    }
}

TEST(Options, SaveThenLoadRoundTripsInTheProfileSection) {
    TempDir dir;
    SettingsFile f(dir.file("quillbox.ini"));
    Options o = defaultOptions(dir.folder());
    o.scanType = ScanType::KodakImgscan;
    o.outPath = "/srv/out/";
    // Crop 1 is the custom size, the only choice under which QuickScanWidth is written, so the
    // width can round-trip.
    o.quickScanCrop = 1;
    o.quickScanWidth = 21.5;
    o.pageSize = PageSize::A4;
    o.pageFlags = 7;
    o.bookmarks = BookmarkDisplay::ShowIfSeveralPages;
    o.ownerPassword = "owner";
    o.userPassword = "";
    o.protection[4] = false;
    o.eventEmail = "a@b.c";
    o.menuEnableFlags = 31;
    saveOptions(f, "Office", o);

    const Options back = loadOptions(f, "Office", dir.folder());
    EXPECT_EQ(back.scanType, ScanType::KodakImgscan);
    // The trailing slash is dropped on the way back: "/srv/out/" loads as "/srv/out".
    EXPECT_EQ(back.outPath, "/srv/out");
    EXPECT_DOUBLE_EQ(back.quickScanWidth, 21.5);
    EXPECT_EQ(back.pageSize, PageSize::A4);
    EXPECT_EQ(back.pageFlags, 7);
    EXPECT_EQ(back.bookmarks, BookmarkDisplay::ShowIfSeveralPages);
    EXPECT_EQ(back.ownerPassword, "owner");
    EXPECT_EQ(back.userPassword, "");
    EXPECT_FALSE(back.protection[4]);
    EXPECT_EQ(back.eventEmail, "a@b.c");
    EXPECT_TRUE(back.menuEntryVisible(4));
    EXPECT_FALSE(back.menuEntryVisible(5));

    // A4 is stored as 2; the page-size table further down reads 1 back as Letter and 2 as A4.
    EXPECT_EQ(f.ReadInteger("Office", "PageSizeIndex", 0), 2); // list index + 1
    EXPECT_EQ(f.ReadString("Office", "ProtectionPW1", ""), EncryptPassword("owner"));
    EXPECT_EQ(f.ReadString("Office", "ProtectionPW2", "x"), ""); // empty password, empty text
    // Nothing went to the default profile; that one still reads defaults.
    EXPECT_FALSE(f.KeyExists("Default", "ScanType"));
    // A profile never saved loads its defaults, even with another profile in the same file.
    EXPECT_EQ(loadOptions(f, "Default", dir.folder()).scanType, ScanType::Advanced);
}

TEST(Options, AStoredPasswordThatCannotBeDecipheredIsKeptAsStored) {
    TempDir dir;
    SettingsFile f(dir.file("quillbox.ini"));
    f.WriteString("Default", "ProtectionPW1", "not base64 !!");
    f.WriteString("Default", "ProtectionPW2", EncryptPassword("reader"));
    Options o = loadOptions(f, "Default", dir.folder());
    // DecipherPassword rejects this text, so the password stays empty and the raw text is kept in
    // ownerPasswordUndeciphered. Saving writes it back while no password is typed.
    EXPECT_EQ(o.ownerPassword, "");
    EXPECT_EQ(o.ownerPasswordUndeciphered, "not base64 !!");
    EXPECT_EQ(o.userPassword, "reader");
    EXPECT_EQ(o.userPasswordUndeciphered, "");
    // Saving other changes writes it back as it was; a typed password replaces it.
    saveOptions(f, "Default", o);
    EXPECT_EQ(f.ReadString("Default", "ProtectionPW1", ""), "not base64 !!");
    // Once a password is typed, saving enciphers it instead of restoring the raw text.
    o.ownerPassword = "boss";
    saveOptions(f, "Default", o);
    EXPECT_EQ(loadOptions(f, "Default", dir.folder()).ownerPassword, "boss");
}

TEST(Options, TheCipherReplacesTheOldStrengthAndAnOldFileKeepsItsChoice) {
    struct Case {
        const char* stored;
        int cipher;
    };
    // A valid ProtectionCipher wins wherever it stands. A missing or invalid one (7, or "x") falls
    // back to ProtectionType, whose 0 or 1 become that cipher number. With neither key present,
    // the new-file cipher 3 applies.
    const Case cases[] = {
        {"", 3}, // a new file: AES-256
        {"ProtectionType=0\n", 0},
        {"ProtectionType=1\n", 1},
        {"ProtectionType=0\nProtectionCipher=2\n", 2},
        {"ProtectionCipher=0\nProtectionType=1\n", 0},
        {"ProtectionType=0\nProtectionCipher=7\n", 0}, // not a cipher: as if it were missing
        {"ProtectionCipher=x\n", 3},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("s.ini", std::string("[Default]\n") + c.stored);
        SettingsFile f(dir.file("s.ini"));
        Options o = loadOptions(f, "Default", dir.folder());
        EXPECT_EQ(o.protectionCipher, c.cipher) << c.stored;
        // Saved, both keys: ProtectionType for a program that knows only it.
        saveOptions(f, "Default", o);
        EXPECT_EQ(f.ReadInteger("Default", "ProtectionCipher", -1), c.cipher) << c.stored;
        // For example, ProtectionType=1 alone loads cipher 1 and saves ProtectionCipher=1 with
        // ProtectionType true.
        EXPECT_EQ(f.ReadBool("Default", "ProtectionType", false), c.cipher != 0) << c.stored;
        EXPECT_EQ(loadOptions(f, "Default", dir.folder()).protectionCipher, c.cipher);
    }
}

TEST(Options, StoredValuesAreInterpretedAsTheDialogShowsThem) {
    TempDir dir;
    // Every stored value lies outside what the dialog offers. Height 99 becomes 25, threshold 10
    // rises to 50, dim 200 falls to 95, 0xFF page flags read as 7, and unknown list entries become
    // no choice.
    dir.write("s.ini", "[QuickScan]\nWidth=21\nHeight=99\n"
                       "[Default]\nScanType=3\nJPegQualityIndex=12\nPDFHideBookmarks=5\n"
                       "QuickScanCrop=9\nScanDitherThreshold=10\nScanDitherDim=200\n"
                       "PageFlags=0xFF\nMenuEnableFlags=31\nEventScanResIndex=-2\n");
    SettingsFile f(dir.file("s.ini"));
    Options o = loadOptions(f, "Default", dir.folder());
    EXPECT_DOUBLE_EQ(o.quickScanWidth, 21);  // seeded from [QuickScan]
    EXPECT_DOUBLE_EQ(o.quickScanHeight, 25); // clamped
    EXPECT_EQ(o.scanType, ScanType::None);   // outside the list: no choice
    EXPECT_EQ(o.jpegQualityIndex, -1);
    EXPECT_EQ(o.jpegQuality(), 70);
    EXPECT_EQ(o.bookmarks, BookmarkDisplay::None);
    EXPECT_EQ(o.quickScanCrop, -1);
    EXPECT_EQ(o.eventScanResIndex, -1);
    EXPECT_EQ(o.scanDitherThreshold, 50);
    EXPECT_EQ(o.scanDitherDim, 95);
    EXPECT_EQ(o.pageFlags, 7);
    // MenuEnableFlags=31 is bits 0 to 4, so exactly the first five entries show.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(o.menuEntryVisible(i), i < 5) << i;

    // Saving writes the interpreted values. No choice is encoded per key: -1 for the scan type, 2
    // for the bookmark radio group, 0 for the crop.
    saveOptions(f, "Default", o);
    EXPECT_EQ(f.ReadInteger("Default", "ScanType", 0), -1);        // no choice saves as -1
    EXPECT_EQ(f.ReadInteger("Default", "PDFHideBookmarks", 0), 2); // radio "otherwise"
    EXPECT_EQ(f.ReadInteger("Default", "QuickScanCrop", 5), 0);
    EXPECT_EQ(f.ReadInteger("Default", "ScanDitherThreshold", 0), 50);
    EXPECT_FALSE(f.KeyExists("Default", "QuickScanWidth")); // only with the custom size

    // A missing key: the desktop's paper (DesktopPaperTest).
    const std::pair<const char*, PageSize> pageSizes[] = {
        {"0", PageSize::Letter}, {"1", PageSize::Letter}, {"2", PageSize::A4}, {"7", PageSize::A4}};
    // PageSizeIndex is present here: 1 and 2 give Letter and A4, while 0 and 7 also land on Letter
    // and A4 respectively.
    for (const auto& [text, index] : pageSizes) {
        dir.write("p.ini", std::string("[Default]\nPageSizeIndex=") + text + "\n");
        EXPECT_EQ(loadOptions(SettingsFile(dir.file("p.ini")), "Default", "/").pageSize, index)
            << "'" << text << "'";
    }
}

TEST(Options, RefusedSaveThrowsWithThePath) {
    TempDir dir;
    const std::string path = dir.file("quillbox.ini");
    SettingsFile f(path);
    f.WriteString("Default", "OutPath", "/keep");
    ::chmod(path.c_str(), 0444);
    try {
        // The read-only file makes the save throw qbx::Error naming the path, and the earlier
        // OutPath still reads back afterwards.
        saveOptions(f, "Default", defaultOptions(dir.folder()));
        FAIL() << "save succeeded on a read-only file";
    } catch (const qbx::Error& e) {
        EXPECT_STREQ(e.what(), ("Unable to write to " + path).c_str());
    }
    EXPECT_EQ(f.ReadString("Default", "OutPath", ""), "/keep");
}

TEST(Options, FormGeometryWritesExactlyFourKeysAndCentresByDefault) {
    TempDir dir;
    SettingsFile f(dir.file("quillbox.ini"));
    // A first start takes 60 % of the free area (here beside a 40-pixel panel), centred on it.
    FormGeometry g = loadFormGeometry(f, {0, 40, 1920, 1040});
    EXPECT_EQ(g.width, 1152);
    EXPECT_EQ(g.height, 624);
    EXPECT_EQ(g.left, (1920 - 1152) / 2);
    EXPECT_EQ(g.top, 40 + (1040 - 624) / 2);
    // A small screen still gets the designed size.
    g = loadFormGeometry(f, {0, 0, 640, 380});
    EXPECT_EQ(g.width, 420);
    EXPECT_EQ(g.height, 237);
    // Arguments are width, height, left, top, the order of the four keys written.
    saveFormGeometry(f, {500, 300, 10, 20});
    EXPECT_EQ(dir.read("quillbox.ini"), "[Form]\nWidth=500\nHeight=300\nLeft=10\nTop=20\n");
    dir.write("quillbox.ini", "[Form]\nWidth=1000\n");
    // With only Width stored, left centres 1000 in 1920 ((1920 - 1000) / 2 = 460) and height is 60
    // % of 1080, which is 648.
    g = loadFormGeometry(f, {0, 0, 1920, 1080});
    EXPECT_EQ(g.left, 460); // centred for the restored width
    EXPECT_EQ(g.height, 648);
}

TEST(SettingsContext, ProfileArgumentRule) {
    using Args = std::vector<std::string>;
    const struct {
        Args args;
        bool sendMode;
        const char* profile;
    } cases[] = {
        {{}, false, "Default"},
        {{"profile", "Office"}, false, "Office"},
        {{"PROFILE", "Work", "make", "x.pdf"}, false, "Work"},
        {{"profile", "A", "profile", "B"}, false, "B"},
        {{"profile", "A", "profile"}, false, "A"}, // trailing "profile" ignored
        {{"profile"}, false, "Default"},
        {{"profile", "Office"}, true, "Default"}, // send mode always uses Default
    };
    // "profile" matches in any case and takes the next argument as the name. A later complete pair
    // overrides an earlier one, and a trailing "profile" with no name is ignored.
    for (const auto& c : cases)
        EXPECT_EQ(profileFromArguments(c.args, c.sendMode), c.profile);
    // The folder gets a slash only when it lacks one; the second argument selects the file name.
    EXPECT_EQ(settingsFilePath("/opt/q/", false), "/opt/q/quillbox.ini");
    EXPECT_EQ(settingsFilePath("/opt/q", true), "/opt/q/scan11.dll");
}

TEST(SettingsContext, ProfileSectionsAreSeparateAndFormIsShared) {
    TempDir dir;
    SettingsFile f(dir.file("quillbox.ini"));
    ScannerChoice c;
    c.resolution = 300;
    c.name = "test:0";
    saveScannerChoice(f, "Office", c);
    saveFormGeometry(f, {400, 200, 1, 2});
    EXPECT_EQ(loadScannerChoice(f, "Office").resolution, 300);
    EXPECT_FALSE(loadScannerChoice(f, "Office").duplex);
    c.duplex = true;
    saveScannerChoice(f, "Office", c);
    EXPECT_TRUE(loadScannerChoice(f, "Office").duplex);
    // A profile with nothing saved reads resolution 200; the scanner choice lives per profile, the
    // geometry in the shared [Form].
    EXPECT_EQ(loadScannerChoice(f, "Default").resolution, 200);
    EXPECT_EQ(loadScannerChoice(f, "office").name, "test:0"); // sections ignore case
    EXPECT_EQ(loadFormGeometry(f, {0, 0, 800, 600}).width, 400);
}

TEST(Options, AuthorIsTheStoredOneElseTheLoginsFullName) {
    struct Case {
        const char* stored; // nullptr: no PDFAuthor key
        std::optional<std::string> gecos;
        const char* author;
    };
    // A stored PDFAuthor wins even when empty. Without one, the author is the text before the
    // first comma of the login's full-name entry, so ",Room 1", an empty entry and no entry all
    // give "".
    const Case cases[] = {
        {nullptr, "Ada Lovelace,Room 1,555-0100,,", "Ada Lovelace"},
        {nullptr, "Zoë Example", "Zoë Example"},
        {nullptr, ",Room 1", ""},
        {nullptr, "", ""},
        {nullptr, std::nullopt, ""}, // no entry in the password database
        {"Office team", "Ada Lovelace", "Office team"},
        {"", "Ada Lovelace", ""}, // an author cleared on purpose stays cleared
    };
    struct Restore {
        ~Restore() { SetGecosLookup({}); }
    } restore;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        // The lookup captures the case by reference, which holds because loading happens within
        // the same iteration; the guard clears the lookup when the test ends.
        SetGecosLookup([&] { return c.gecos; });
        TempDir dir;
        SettingsFile f(dir.file("quillbox.ini"));
        if (c.stored)
            f.WriteString("Default", keys::PDFAuthor, c.stored);
        EXPECT_EQ(loadOptions(f, "Default", "/opt/qbx/").pdfAuthor, c.author);
        if (!c.stored) {
            // defaultOptions reads no file, so it is compared only when nothing is stored.
            EXPECT_EQ(defaultOptions("/opt/qbx/").pdfAuthor, c.author);
        }
    }
}

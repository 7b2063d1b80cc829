/*
 * Checks how AutoFileName turns a naming pattern into a PDF file name, using a fixed clock, fixed
 * calendar names and a settings file in a fresh temporary home. Each test seeds NextFileNumber in
 * that file, or leaves it out, then calls AutoFileName with an output folder and a flag for a real
 * run. Only a real run may advance the counter. A counter of 0 makes the number come from
 * searching the output folder for a free name; any other value is used as it stands. A second
 * fixture checks that the calendar names follow LC_ALL, and it puts that variable back after each
 * test.
 */
#include "quillbox/pdfmaking/AutoFileName.h"

#include "quillbox/settings/SettingsFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <locale.h>

using namespace qbx;
using namespace qbx::pdfmaking;
using qbx::test::TempDir;

namespace {

// Wednesday, 15 March 2006, user Alex on a machine called scanhost.
FixedClock march15() {
    // Months count from 1 but the name tables from 0, so month 3 reads months[2]; weekday 3 reads
    // days[3]. The odd-names test below replaces exactly those two entries.
    FixedClock c;
    c.time.year = 2006;
    c.time.month = 3;
    c.time.day = 15;
    c.time.weekday = 3;
    c.user = "Alex";
    c.computer = "scanhost";
    return c;
}

class AutoFileNameTest : public ::testing::Test {
protected:
    // Each test starts with an empty home, so quillbox.ini exists only once something writes the
    // counter; several tests check that it is still absent.
    TempDir home;
    FixedClock clock = march15();
    CalendarNames english = englishCalendarNames();

    std::string outPath() const { return home.file("PDFs"); }
    std::string iniPath() const { return home.file("quillbox.ini"); }

    void SetUp() override { std::filesystem::create_directory(outPath()); }

    // The environment keeps pointers to clock and english, so a test that changes clock.user
    // before calling env() is seen by the next AutoFileName call.
    NamingEnvironment env() const { return {{iniPath(), "Default"}, &clock, &english}; }

    void setCounter(int c) {
        settings::SettingsFile(iniPath()).WriteInteger("Default", "NextFileNumber", c);
    }
    int counter() const {
        // -99 tells a missing key apart from any counter a test sets, including 0.
        return settings::SettingsFile(iniPath()).ReadInteger("Default", "NextFileNumber", -99);
    }
    // Creates a file under PDFs so the folder search finds that name taken.
    void touchOutput(const std::string& name) const { home.write("PDFs/" + name, "%PDF"); }
};

struct NameCase {
    const char* pattern;
    int counter; // NextFileNumber before the call (0: search the folder)
    const char* expected;
};

TEST_F(AutoFileNameTest, ExpandsTheTokensOfThePattern) {
    // Traces: "Report_xxxx" gets ".pdf" added, and its four x become 0001 from searching the empty
    // folder. "report.PDF" keeps its upper-case extension. "XxxX" with counter 7 reads as four
    // digits, 0007, so upper-case X counts too. The thirteen x with counter 42 come out as
    // 000000000042 followed by 42.
    const NameCase cases[] = {
        {"yyyy_mm_dd_x.pdf", 0, "2006_03_15_1.pdf"},
        {"Report_xxxx", 0, "Report_0001.pdf"},
        {"MMMM DD", 0, "March 15.pdf"},
        {"yy-mmm-ddd-dddd", 0, "06-Mar-Wed-Wednesday.pdf"},
        {"report.PDF", 0, "report.PDF"},
        // The number comes last and takes every x, also one in the extension or the user name.
        {"notes.txt", 0, "notes.t1t.pdf"},
        {"PCName_UserName", 0, "scanhost_Ale1.pdf"},
        {"UserName_x.pdf", 3, "Ale3_3.pdf"},
        {"XxxX_x", 7, "0007_7.pdf"},
        {"doc_xxxxxxxxxxxxx", 42, "doc_00000000004242.pdf"},
    };
    // The counter is reset for each case and the run flag is false, so no case sees a number left
    // by an earlier one.
    for (const auto& c : cases) {
        setCounter(c.counter);
        EXPECT_EQ(AutoFileName(c.pattern, outPath(), false, env()), c.expected) << c.pattern;
    }
}

TEST_F(AutoFileNameTest, APatternWithoutNumberNeverTouchesTheCounter) {
    // Even on a real run, a pattern with no x neither creates the settings file nor reads it.
    EXPECT_EQ(AutoFileName("scan", outPath(), true, env()), "scan.pdf");
    EXPECT_FALSE(home.exists("quillbox.ini"));
    setCounter(57);
    EXPECT_EQ(AutoFileName("attach.pdf", outPath(), true, env()), "attach.pdf");
    EXPECT_EQ(counter(), 57);
}

TEST_F(AutoFileNameTest, SearchSkipsTakenNamesAndTheirSeparateFileTwins) {
    // The call only names the file and does not create it, so the same name comes back until
    // touchOutput takes it.
    EXPECT_EQ(AutoFileName("yyyy_mm_dd_x.pdf", outPath(), true, env()), "2006_03_15_1.pdf");
    touchOutput("2006_03_15_1.pdf");
    EXPECT_EQ(AutoFileName("yyyy_mm_dd_x.pdf", outPath(), true, env()), "2006_03_15_2.pdf");
    // This is the name the first separate file of number 2 would get, so number 2 counts as taken
    // and the search moves on to 3.
    touchOutput("2006_03_15_2_01.pdf");
    EXPECT_EQ(AutoFileName("yyyy_mm_dd_x.pdf", outPath(), true, env()), "2006_03_15_3.pdf");
    EXPECT_FALSE(home.exists("quillbox.ini")); // counter 0 is never advanced
}

TEST_F(AutoFileNameTest, SearchStopsAtTenThousandEvenWhenTaken) {
    for (int i = 1; i <= MaxSearchedFileNumber; ++i)
        touchOutput("c" + std::to_string(i) + ".pdf");
    // Every name from c1 to c10000 is taken, yet the call still returns the last number tried
    // rather than failing.
    EXPECT_EQ(AutoFileName("cx", outPath(), true, env()), "c10000.pdf");
}

TEST_F(AutoFileNameTest, CounterIsUsedAndAdvancedOnlyForARealRun) {
    setCounter(57);
    // A preview run reads the counter but writes nothing back.
    EXPECT_EQ(AutoFileName("doc_xxx.pdf", outPath(), false, env()), "doc_057.pdf");
    EXPECT_EQ(counter(), 57);
    EXPECT_EQ(AutoFileName("doc_xxx.pdf", outPath(), true, env()), "doc_057.pdf");
    EXPECT_EQ(counter(), 58);
    touchOutput("doc_058.pdf"); // a set counter does not look at the folder
    // The counter gives 058 although doc_058.pdf exists, and it then moves on to 59.
    EXPECT_EQ(AutoFileName("doc_xxx.pdf", outPath(), true, env()), "doc_058.pdf");
    EXPECT_EQ(counter(), 59);
}

TEST_F(AutoFileNameTest, MissingOutputFolderGivesTheCounterValue) {
    // With no settings file the counter is 0, and because the folder is missing no search takes
    // place, so the number stays 0 and nothing is written.
    EXPECT_EQ(AutoFileName("yyyy_mm_dd_x.pdf", home.file("nowhere"), true, env()),
              "2006_03_15_0.pdf");
    EXPECT_FALSE(home.exists("quillbox.ini"));
}

TEST_F(AutoFileNameTest, ReplacementValuesHoldingTheirOwnTokensEnd) {
    clock.user = "xUserNamex";
    CalendarNames odd = english;
    odd.months[2] = "mmmm";
    odd.days[3] = "ddddd";
    const NamingEnvironment e{{iniPath(), "Default"}, &clock, &odd};
    setCounter(5);
    // Each token is put in once; only the file number is applied to what came before it.
    EXPECT_EQ(AutoFileName("UserName", outPath(), false, e), "5UserName5.pdf");
    // "mmmm" brings in "mmmm", which the shorter month tokens then take ("Mar" + "m").
    EXPECT_EQ(AutoFileName("mmmm", outPath(), false, e), "Marm.pdf");
    // Trace: "dddd" becomes "ddddd", "ddd" then takes "Wed", leaving "Weddd", and "dd" takes the
    // day, giving "We15d".
    EXPECT_EQ(AutoFileName("dddd", outPath(), false, e), "We15d.pdf");
}

TEST_F(AutoFileNameTest, EmptyUserNameReadsUnknown) {
    clock.user.clear();
    EXPECT_EQ(AutoFileName("UserName", outPath(), false, env()), "Unknown.pdf");
}

TEST_F(AutoFileNameTest, EachRunTakesItsOwnPattern) {
    // Each event picks its own pattern: None uses saveAsFormat, ScanButton uses eventScanSave and
    // EmailButton uses eventEmailSave.
    settings::Options o = settings::defaultOptions(home.folder());
    o.outPath = outPath();
    o.saveAsFormat = "plain";
    o.eventScanSave = "scanned";
    o.eventEmailSave = "attach.pdf";
    EXPECT_EQ(AutoFileName(o, ScannerEvent::None, false, env()), "plain.pdf");
    EXPECT_EQ(AutoFileName(o, ScannerEvent::ScanButton, false, env()), "scanned.pdf");
    EXPECT_EQ(AutoFileName(o, ScannerEvent::EmailButton, false, env()), "attach.pdf");
}

// The names come from the user's locale, not from a table of our own.
class CalendarNamesTest : public ::testing::Test {
protected:
    std::string saved;
    // had tells an unset LC_ALL apart from an empty one, so TearDown can restore whichever it was.
    bool had = false;
    void SetUp() override {
        if (const char* v = std::getenv("LC_ALL")) {
            had = true;
            saved = v;
        }
    }
    // Without this, the LC_ALL a test sets would carry over to every later test in the process.
    void TearDown() override {
        if (had)
            setenv("LC_ALL", saved.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
};

TEST_F(CalendarNamesTest, ComeFromTheUsersLocale) {
    setenv("LC_ALL", "C", 1);
    const CalendarNames c = systemCalendarNames();
    EXPECT_EQ(c.months[2], "March");
    EXPECT_EQ(c.shortDays[3], "Wed");

    // The locale is only probed here and freed at once. The test skips on machines without it
    // instead of failing on names it cannot get.
    locale_t de = newlocale(LC_TIME_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    if (de == static_cast<locale_t>(0))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    freelocale(de);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    const CalendarNames d = systemCalendarNames();
    EXPECT_EQ(d.months[2], "M\xC3\xA4rz");
    EXPECT_EQ(d.days[3], "Mittwoch");
}

} // namespace

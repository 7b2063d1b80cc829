// The page size when none is stored: the desktop's paper, from PAPERSIZE, the locale's LC_PAPER,
// libpaper's paper file, else A4; a stored PageSizeIndex always wins.
#include "quillbox/settings/DesktopPaper.h"
#include "quillbox/settings/Options.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

using namespace qbx::settings;
using qbx::test::ScopedEnv;
using qbx::test::TempDir;

namespace {

bool installed(const char* locale) {
    locale_t l = newlocale(LC_PAPER_MASK, locale, locale_t(0));
    if (l != locale_t(0))
        freelocale(l);
    return l != locale_t(0);
}

struct Case {
    const char* lcAll;
    const char* lcPaper;
    const char* lang;
    const char* papersize;
    const char* paperFile; // written to PAPERCONF; nullptr: PAPERCONF names no file
    PageSize expected;
};

} // namespace

TEST(DesktopPaper, FollowsPapersizeThenTheLocaleThenThePaperFileThenA4) {
    if (!installed("de_DE.UTF-8") || !installed("en_US.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 and en_US.UTF-8 locales not installed (./build.sh setup)";
    const Case cases[] = {
        // The locale's paper, even where the paper file says otherwise.
        {"de_DE.UTF-8", nullptr, nullptr, nullptr, "letter\n", PageSize::A4},
        {"en_US.UTF-8", nullptr, nullptr, nullptr, "a4\n", PageSize::Letter},
        {nullptr, "en_US.UTF-8", "de_DE.UTF-8", nullptr, nullptr, PageSize::Letter},
        {nullptr, nullptr, "de_DE.UTF-8", nullptr, nullptr, PageSize::A4},
        // LC_ALL overrides LC_PAPER.
        {"de_DE.UTF-8", "en_US.UTF-8", nullptr, nullptr, nullptr, PageSize::A4},
        // PAPERSIZE before all; an unknown name does not count; the 8.5-inch papers take Letter,
        // the others A4.
        {"de_DE.UTF-8", nullptr, nullptr, "letter", nullptr, PageSize::Letter},
        {"en_US.UTF-8", nullptr, nullptr, "A4", nullptr, PageSize::A4},
        {"en_US.UTF-8", nullptr, nullptr, "no-such-paper", nullptr, PageSize::Letter},
        {"de_DE.UTF-8", nullptr, nullptr, "legal", nullptr, PageSize::Letter},
        {"en_US.UTF-8", nullptr, nullptr, "a5", nullptr, PageSize::A4},
        // The C locale says nothing: libpaper's file, else A4.
        {"C.UTF-8", nullptr, nullptr, nullptr, "letter\n", PageSize::Letter},
        {nullptr, nullptr, "C", nullptr, "a4\n", PageSize::A4},
        {nullptr, nullptr, nullptr, nullptr, "letter\n", PageSize::Letter},
        {"POSIX", nullptr, nullptr, nullptr, nullptr, PageSize::A4},
        // A locale that is not installed says nothing either.
        {"xx_YY.UTF-8", nullptr, nullptr, nullptr, "letter\n", PageSize::Letter},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string file = dir.file("papersize");
        std::remove(file.c_str());
        if (c.paperFile)
            dir.write("papersize", c.paperFile);
        ScopedEnv all("LC_ALL", c.lcAll), paper("LC_PAPER", c.lcPaper), lang("LANG", c.lang),
            size("PAPERSIZE", c.papersize), conf("PAPERCONF", file.c_str());
        const std::string what = std::string("LC_ALL=") + (c.lcAll ? c.lcAll : "-") +
                                 " LC_PAPER=" + (c.lcPaper ? c.lcPaper : "-") +
                                 " LANG=" + (c.lang ? c.lang : "-") +
                                 " PAPERSIZE=" + (c.papersize ? c.papersize : "-") +
                                 " file=" + (c.paperFile ? c.paperFile : "-");
        EXPECT_EQ(desktopPageSize(), c.expected) << what;
        // The first start: options read from a file without the key follow the desktop.
        dir.write("empty.ini", "");
        EXPECT_EQ(loadOptions(SettingsFile(dir.file("empty.ini")), "Default", "/").pageSize,
                  c.expected)
            << what;
    }
}

TEST(DesktopPaper, AStoredPageSizeWinsAndAMissingOneIsNotWrittenByLoading) {
    TempDir dir;
    for (const char* locale : {"de_DE.UTF-8", "en_US.UTF-8"}) {
        for (const char* papersize : {"a4", "letter"}) {
            ScopedEnv all("LC_ALL", locale), size("PAPERSIZE", papersize);
            dir.write("p.ini", "[Default]\nPageSizeIndex=1\n");
            EXPECT_EQ(loadOptions(SettingsFile(dir.file("p.ini")), "Default", "/").pageSize,
                      PageSize::Letter)
                << locale << " " << papersize;
            dir.write("p.ini", "[Default]\nPageSizeIndex=2\n");
            EXPECT_EQ(loadOptions(SettingsFile(dir.file("p.ini")), "Default", "/").pageSize,
                      PageSize::A4)
                << locale << " " << papersize;
        }
    }
    // Another profile's page size is not this profile's.
    ScopedEnv all("LC_ALL", "C"), size("PAPERSIZE", "a4");
    dir.write("p.ini", "[Office]\nPageSizeIndex=1\n");
    EXPECT_EQ(loadOptions(SettingsFile(dir.file("p.ini")), "Default", "/").pageSize, PageSize::A4);
    EXPECT_EQ(dir.read("p.ini"), "[Office]\nPageSizeIndex=1\n");
}

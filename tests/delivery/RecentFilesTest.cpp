// The recent-file list in the settings file.
#include "quillbox/delivery/RecentFiles.h"
#include "quillbox/settings/Options.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace qbx;
using namespace qbx::delivery;

namespace {

using List = std::array<std::string, kRecentFileCount>;

// Fills slots from the first; any slot not given stays an empty string.
List listOf(std::initializer_list<const char*> items) {
    List l;
    size_t i = 0;
    for (const char* s : items)
        l[i++] = s;
    return l;
}

} // namespace

TEST(RecentFiles, AddMovesOrShifts) {
    struct Case {
        const char* what;
        List before;
        const char* added;
        List after;
    } cases[] = {
        {"empty list", {}, "/o/a.pdf", listOf({"/o/a.pdf"})},
        {"new file on top", listOf({"/o/1.pdf", "/o/2.pdf"}), "/o/new.pdf",
         listOf({"/o/new.pdf", "/o/1.pdf", "/o/2.pdf"})},
        {"key 4 in another case moves to 1",
         listOf({"/o/1.pdf", "/o/2.pdf", "/o/3.pdf", "/o/Scan.PDF", "/o/5.pdf", "/o/6.pdf",
                 "/o/7.pdf", "/o/8.pdf", "/o/9.pdf", "/o/10.pdf"}),
         "/o/scan.pdf",
         listOf({"/o/scan.pdf", "/o/1.pdf", "/o/2.pdf", "/o/3.pdf", "/o/5.pdf", "/o/6.pdf",
                 "/o/7.pdf", "/o/8.pdf", "/o/9.pdf", "/o/10.pdf"})},
        {"full list drops the tenth",
         listOf({"/o/1.pdf", "/o/2.pdf", "/o/3.pdf", "/o/4.pdf", "/o/5.pdf", "/o/6.pdf", "/o/7.pdf",
                 "/o/8.pdf", "/o/9.pdf", "/o/10.pdf"}),
         "/o/11.pdf",
         listOf({"/o/11.pdf", "/o/1.pdf", "/o/2.pdf", "/o/3.pdf", "/o/4.pdf", "/o/5.pdf",
                 "/o/6.pdf", "/o/7.pdf", "/o/8.pdf", "/o/9.pdf"})},
        {"already first stays once", listOf({"/o/a.pdf", "/o/b.pdf"}), "/o/a.pdf",
         listOf({"/o/a.pdf", "/o/b.pdf"})},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        settings::SettingsFile ini(dir.file("quillbox.ini"));
        // Writes keys 1 to kRecentFileCount through recentFileKey, skipping the empty slots.
        for (int n = 1; n <= kRecentFileCount; ++n)
            if (!c.before[size_t(n - 1)].empty())
                ini.WriteString("Office", settings::recentFileKey(n), c.before[size_t(n - 1)]);
        // A Default entry that must stay untouched shows that adding to Office changes no other
        // section.
        ini.WriteString("Default", "File1", "/elsewhere.pdf");
        AddRecentFile(ini, "Office", c.added);
        EXPECT_EQ(ReadRecentFiles(ini, "Office"), c.after) << c.what;
        EXPECT_EQ(ReadRecentFiles(ini, "Default")[0], "/elsewhere.pdf") << c.what;
    }
}

TEST(RecentFiles, ClearAndCaptions) {
    test::TempDir dir;
    settings::SettingsFile ini(dir.file("quillbox.ini"));
    AddRecentFile(ini, "Default", "/o/a.pdf");
    AddRecentFile(ini, "Default", "/o/b.pdf");
    ClearRecentFiles(ini, "Default");
    EXPECT_EQ(ReadRecentFiles(ini, "Default"), List{});
    // Clearing removes the keys rather than leaving them with empty values.
    EXPECT_FALSE(ini.KeyExists("Default", "File1"));

    // The caption is '&' plus the digit n-1, so entry 10 gets "&9"; any '&' in the path is
    // doubled.
    EXPECT_EQ(recentCaption(1, "/scans/a.pdf"), "&0 /scans/a.pdf");
    EXPECT_EQ(recentCaption(10, "/x/Tom & Jerry.pdf"), "&9 /x/Tom && Jerry.pdf");
}

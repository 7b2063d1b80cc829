#include "quillbox/common/Trash.h"
#include "support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qbx;
namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The .trashinfo's text before the deletion time.
std::string infoHead(const fs::path& info) {
    const std::string text = readAll(info);
    return text.substr(0, text.find("DeletionDate=") + 13);
}

Names filesIn(const fs::path& folder) {
    Names out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; ++it)
        out.push_back(it->path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A home folder and, as if on another disk, a file system whose top is "top", with a page and
// its twin set aside in top/work.
struct Disks {
    test::TempDir dir;
    fs::path home = dir.path() / "home";
    fs::path top = dir.path() / "top";
    fs::path work = top / "work";
    std::string uid = std::to_string(::getuid());
    Trash trash{(home / "Trash").string(), [this](const std::string& path) {
                    const bool atHome = path.rfind(home.string(), 0) == 0;
                    return Trash::Volume{atHome ? 1u : 2u, (atHome ? home : top).string()};
                }};

    Disks() {
        fs::create_directories(home);
        fs::create_directories(work);
        std::ofstream(work / "img0001.jpg.old") << "page";
        std::ofstream(work / "img0001.tif.old") << "twin";
    }
    std::vector<Trash::Item> page() const {
        return {{(work / "img0001.jpg.old").string(), (work / "img0001.jpg").string()},
                {(work / "img0001.tif.old").string(), (work / "img0001.tif").string()}};
    }
};

} // namespace

// A file on another file system goes to the trash at its top, never across disks to the home
// trash: $top/.Trash/$uid only when $top/.Trash is a real sticky folder (no user can take
// another's files from it), else $top/.Trash-$uid. Paths there are relative to the top, so a
// disk mounted elsewhere still restores.
TEST(Trash, FilesOnAnotherFileSystemGoToTheTrashAtItsTop) {
    const struct {
        const char* name;
        std::function<void(const Disks&)> prepare;
        const char* trash; // below top; "" for none
    } cases[] = {
        {"no .Trash", [](const Disks&) {}, ".Trash-UID"},
        {"sticky .Trash",
         [](const Disks& d) {
             fs::create_directory(d.top / ".Trash");
             ::chmod((d.top / ".Trash").c_str(), 01777);
         },
         ".Trash/UID"},
        {".Trash without the sticky bit",
         [](const Disks& d) {
             fs::create_directory(d.top / ".Trash");
             ::chmod((d.top / ".Trash").c_str(), 0777);
         },
         ".Trash-UID"},
        {".Trash a link to a sticky folder",
         [](const Disks& d) {
             fs::create_directory(d.dir.path() / "elsewhere");
             ::chmod((d.dir.path() / "elsewhere").c_str(), 01777);
             fs::create_directory_symlink(d.dir.path() / "elsewhere", d.top / ".Trash");
         },
         ".Trash-UID"},
        {".Trash-UID a file", [](const Disks& d) { std::ofstream(d.top / (".Trash-" + d.uid)); },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Disks d;
        c.prepare(d);
        std::string why;
        const std::vector<bool> moved = d.trash.moveToTrash(d.page(), &why);
        EXPECT_FALSE(fs::exists(d.home / "Trash"));
        std::string where = c.trash;
        if (where.empty()) {
            EXPECT_EQ(moved, (std::vector<bool>{false, false}));
            EXPECT_FALSE(why.empty());
            EXPECT_EQ(filesIn(d.work), (Names{"img0001.jpg.old", "img0001.tif.old"}));
            continue;
        }
        where.replace(where.find("UID"), 3, d.uid);
        const fs::path trash = d.top / where;
        EXPECT_EQ(moved, (std::vector<bool>{true, true}));
        EXPECT_EQ(filesIn(d.work), Names{});
        EXPECT_EQ(filesIn(trash / "files"), (Names{"img0001.jpg", "img0001.tif"}));
        EXPECT_EQ(readAll(trash / "files" / "img0001.tif"), "twin");
        EXPECT_EQ(infoHead(trash / "info" / "img0001.jpg.trashinfo"),
                  "[Trash Info]\nPath=work/img0001.jpg\nDeletionDate=");
        struct stat st {};
        ASSERT_EQ(::lstat(trash.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
}

// The Trash keeps what it holds: a taken name, of the page or of its twin alone, gives the
// whole group the next suffix, so the page stays beside its twin; a file that cannot be moved
// leaves no info file behind to list a file that is not there.
TEST(Trash, NamesAreNeverReusedAndAFailedMoveLeavesNoEntry) {
    Disks d;
    const fs::path trash = d.home / "Trash";
    const std::vector<Trash::Item> homePage = {
        {(d.home / "img0001.jpg").string(), "/scans/img0001.jpg"},
        {(d.home / "img0001.tif").string(), "/scans/img0001.tif"},
    };
    fs::create_directories(trash / "files");
    std::ofstream(trash / "files" / "img0001.tif") << "someone else's";
    std::ofstream(d.home / "img0001.jpg") << "page";
    std::ofstream(d.home / "img0001.tif") << "twin";

    EXPECT_EQ(d.trash.moveToTrash(homePage), (std::vector<bool>{true, true}));
    EXPECT_EQ(filesIn(trash / "files"),
              (Names{"img0001 (2).jpg", "img0001 (2).tif", "img0001.tif"}));
    EXPECT_EQ(readAll(trash / "files" / "img0001.tif"), "someone else's");
    EXPECT_EQ(infoHead(trash / "info" / "img0001 (2).tif.trashinfo"),
              "[Trash Info]\nPath=/scans/img0001.tif\nDeletionDate=");

    // The twin is gone by now: the page alone moves, under the next name.
    std::ofstream(d.home / "img0001.jpg") << "page again";
    EXPECT_EQ(d.trash.moveToTrash(homePage), (std::vector<bool>{true, false}));
    EXPECT_EQ(filesIn(trash / "info"),
              (Names{"img0001 (2).jpg.trashinfo", "img0001 (2).tif.trashinfo",
                     "img0001 (3).jpg.trashinfo"}));
    EXPECT_EQ(readAll(trash / "files" / "img0001 (3).jpg"), "page again");
}

TEST(Trash, PathValuesArePercentEncoded) {
    EXPECT_EQ(trashInfoPathValue("/home/u/My Scans ü/img 1%.jpg"),
              "/home/u/My%20Scans%20%C3%BC/img%201%25.jpg");
    EXPECT_EQ(trashInfoPathValue("a-b_c.d!~*'()/e"), "a-b_c.d!~*'()/e");
    EXPECT_EQ(trashInfoPathValue("x\ny=z"), "x%0Ay%3Dz");
}

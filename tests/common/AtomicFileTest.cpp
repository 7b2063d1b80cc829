// Writing a file under a temporary name and renaming it into place.
#include "quillbox/common/AtomicFile.h"
#include "quillbox/common/TempFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace qbx {
namespace {

namespace fs = std::filesystem;

// Names in the folder, so a test sees any temporary left behind.
std::vector<std::string> names(const test::TempDir& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path()))
        out.push_back(e.path().filename().string());
    // Sorted, so the comparisons below do not depend on the order of directory iteration.
    std::sort(out.begin(), out.end());
    return out;
}

// Masks to the permission, setuid, setgid and sticky bits, dropping the file-type bits so results
// compare with plain octal modes such as 0640. A failed stat leaves st zeroed and gives 0.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// The temporary's name must be recognised by isOurTempName with this process's pid, so start-up
// clean-up can tell it apart. The existing file's 0640 mode must carry over to the replacement.
TEST(AtomicFile, ReplacesWholeKeepingPermissionsAndLeavesNoTemporary) {
    test::TempDir dir;
    dir.write("a.txt", "old");
    ::chmod(dir.file("a.txt").c_str(), 0640);
    {
        AtomicFile f(dir.file("a.txt"));
        EXPECT_TRUE(f.replacing());
        long long pid = 0;
        EXPECT_TRUE(isOurTempName(fs::path(f.tempPath()).filename().string(), &pid));
        EXPECT_EQ(pid, ::getpid());
        f.write("new ");
        // Writing through the raw FILE* appends to the same temporary as write(), which gives "new
        // text".
        std::fputs("text", f.stream());
        EXPECT_EQ(dir.read("a.txt"), "old"); // nothing visible before the commit
        f.syncFolder(true);
        f.commit();
    }
    EXPECT_EQ(dir.read("a.txt"), "new text");
    EXPECT_EQ(modeOf(dir.file("a.txt")), 0640u);
    // No temporary is left in the folder after the commit.
    EXPECT_EQ(names(dir), std::vector<std::string>{"a.txt"});

    // A demanded mode wins over the old one.
    AtomicFile f(dir.file("a.txt"));
    // setMode takes effect at commit: 0600 replaces the 0640 the file had.
    f.setMode(0600);
    f.commit();
    EXPECT_EQ(modeOf(dir.file("a.txt")), 0600u);
}

// Destroying an AtomicFile without commit, here by unwinding from a throw, must keep the old
// content and remove the temporary that held "half".
TEST(AtomicFile, UncommittedWriteKeepsTheOldFile) {
    test::TempDir dir;
    dir.write("a.txt", "old");
    try {
        AtomicFile f(dir.file("a.txt"));
        f.write("half");
        throw std::runtime_error("interrupted");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(dir.read("a.txt"), "old");
    EXPECT_EQ(names(dir), std::vector<std::string>{"a.txt"});
}

// Writing through a link replaces its final target and leaves the link in place. In the chain
// link, hop, real/out.pdf, hop's relative target resolves from hop's own folder. The dangling
// link's target real/new.pdf is created.
TEST(AtomicFile, LinksAreFollowedToTheirFinalTargetAndStay) {
    test::TempDir dir;
    fs::create_directory(dir.path() / "real");
    dir.write("real/out.pdf", "old");
    fs::create_symlink("real/out.pdf", dir.path() / "hop");   // relative, from its own folder
    fs::create_symlink(dir.file("hop"), dir.path() / "link"); // a chain of two
    fs::create_symlink("real/new.pdf", dir.path() / "dangling");
    for (const char* name : {"link", "dangling"}) {
        AtomicFile f(dir.file(name));
        f.write(name);
        f.commit();
        EXPECT_TRUE(fs::is_symlink(dir.path() / name));
    }
    EXPECT_EQ(dir.read("real/out.pdf"), "link");
    EXPECT_EQ(dir.read("real/new.pdf"), "dangling");
}

// The try also covers the constructor, so a failure there counts as well. The reason is the
// system's error text, the context is the path, and what() joins them as "Cannot write <path>:
// <reason>".
TEST(AtomicFile, FailuresCarryTheReasonAndThePath) {
    test::TempDir dir;
    fs::create_directory(dir.path() / "folder");
    fs::create_symlink("loop2", dir.path() / "loop1");
    fs::create_symlink("loop1", dir.path() / "loop2");
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"folder", "Is a directory"},
        {"loop1", "Too many levels of symbolic links"},
        {"missing/a.txt", "No such file or directory"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file(c.name);
        try {
            AtomicFile f(path);
            f.commit();
            ADD_FAILURE() << c.name << " was written";
        } catch (const FileError& e) {
            EXPECT_EQ(e.reason(), c.reason) << c.name;
            EXPECT_EQ(e.context(), path);
            EXPECT_EQ(std::string(e.what()), "Cannot write " + path + ": " + c.reason);
        }
    }
    // No temporary remains after any failure.
    EXPECT_EQ(names(dir), (std::vector<std::string>{"folder", "loop1", "loop2"}));
}

// Existing::Keep refuses at commit with FileExistsError when anything is at the path, even a
// dangling link. elsewhere.jpg is never created through it.
TEST(AtomicFile, KeepNeverReplacesAFileOrALinkAtThePath) {
    test::TempDir dir;
    dir.write("img0001.jpg", "first");
    fs::create_symlink("elsewhere.jpg", dir.path() / "img0002.jpg");
    for (const char* name : {"img0001.jpg", "img0002.jpg"}) {
        AtomicFile f(dir.file(name), Existing::Keep);
        f.write("second");
        EXPECT_THROW(f.commit(), FileExistsError) << name;
    }
    EXPECT_EQ(dir.read("img0001.jpg"), "first");
    EXPECT_FALSE(dir.exists("elsewhere.jpg"));
    EXPECT_EQ(names(dir), (std::vector<std::string>{"img0001.jpg", "img0002.jpg"}));

    // With nothing at the path, Keep commits normally.
    AtomicFile f(dir.file("img0003.jpg"), Existing::Keep);
    f.write("third");
    f.commit();
    EXPECT_EQ(dir.read("img0003.jpg"), "third");
}

// numberedName(path, 1) is the path itself. For n >= 2, " (n)" goes before the last extension of
// the file name only: a folder's dot or a hidden name's leading dot is not an extension, so
// a.b.pdf becomes a.b (2).pdf.
TEST(AtomicFile, FreeNamesAreNumberedBeforeTheExtensionOfTheFileName) {
    const std::pair<std::string, std::string> cases[] = {
        {"/out/scan.pdf", "/out/scan (2).pdf"}, {"/out/scan", "/out/scan (2)"},
        {"/out.d/scan", "/out.d/scan (2)"}, // the folder's dot is no extension
        {"/out/.hidden", "/out/.hidden (2)"},   {"a.b.pdf", "a.b (2).pdf"},
    };
    for (const auto& [path, second] : cases) {
        EXPECT_EQ(numberedName(path, 1), path);
        EXPECT_EQ(numberedName(path, 2), second);
    }

    test::TempDir dir;
    dir.write("scan.pdf", "first");
    AtomicFile f(dir.file("scan.pdf"), Existing::Keep);
    f.write("second");
    // With scan.pdf taken, commitUnderFreeName writes the second numbered name and returns 2;
    // path() then reports the name actually written.
    EXPECT_EQ(f.commitUnderFreeName(), 2);
    EXPECT_EQ(f.path(), dir.file("scan (2).pdf"));
    EXPECT_EQ(names(dir), (std::vector<std::string>{"scan (2).pdf", "scan.pdf"}));
    EXPECT_EQ(dir.read("scan (2).pdf"), "second");

    AtomicFile replacing(dir.file("scan.pdf")); // only a file that keeps names may be numbered
    EXPECT_THROW(replacing.commitUnderFreeName(), FileError);
    EXPECT_EQ(dir.read("scan.pdf"), "first");
}

// closeStream releases the descriptor (fd() is -1) while the temporary stays on disk, so another
// writer can fill it through tempPath(). The commit still moves it into place with the 0600 mode
// given to the constructor.
TEST(AtomicFile, WrittenByNameAfterTheStreamIsClosed) {
    test::TempDir dir;
    AtomicFile f(dir.file("t.tif"), Existing::Replace, 0600);
    f.closeStream();
    EXPECT_EQ(f.fd(), -1);
    {
        std::FILE* byName = std::fopen(f.tempPath().c_str(), "wb");
        ASSERT_NE(byName, nullptr);
        std::fputs("tiff", byName);
        std::fclose(byName);
    }
    f.commit();
    EXPECT_EQ(dir.read("t.tif"), "tiff");
    EXPECT_EQ(modeOf(dir.file("t.tif")) & 077, 0u); // created private, never widened
}

} // namespace
} // namespace qbx

/*
 * Tests the rules that pick the program folder, both through the real environment with
 * programFolder() and as pure functions over given inputs: programFolderFor over a FolderInputs
 * value, documentsFolderFor over the text of a user-dirs.dirs file, and withTrailingSlash. The two
 * environment tests change QUILLBOX_HOME for the whole test process, so each first copies the old
 * value and at its end sets it back or unsets it.
 */
#include "quillbox/common/ProgramFolder.h"

#include "quillbox/common/Error.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace qbx {
namespace {

TEST(ProgramFolder, HomeVariableWinsAndGetsTrailingSlash) {
    // The value is copied into saved before any setenv, because setenv may make the pointer that
    // getenv returned invalid.
    const char* old = std::getenv("QUILLBOX_HOME");
    const std::string saved = old ? old : "";
    setenv("QUILLBOX_HOME", "/tmp/qbx-home", 1);
    EXPECT_EQ(programFolder(), "/tmp/qbx-home/");
    // This test runs from the build tree, which keeps the executable's folder.
    setenv("QUILLBOX_HOME", "", 1);
    EXPECT_TRUE(runsFromBuildTree());
    // An empty QUILLBOX_HOME counts as unset, so in the build tree the program, data and library
    // folders all fall back to the executable's folder.
    EXPECT_EQ(programFolder(), executableFolder());
    EXPECT_EQ(executableFolder().back(), '/');
    EXPECT_EQ(dataFolder(), executableFolder());
    EXPECT_EQ(libraryFolder(), executableFolder());
    // The check is on old rather than saved, so a variable that was unset before is unset again
    // instead of being left set to an empty string.
    if (old)
        setenv("QUILLBOX_HOME", saved.c_str(), 1);
    else
        unsetenv("QUILLBOX_HOME");
}

// QUILLBOX_HOME names a folder that is not there yet: it is made, folders above it too; one that
// cannot be made is an error naming it, not a folder every later write fails in.
TEST(ProgramFolder, HomeVariableFolderIsCreatedOrRefused) {
    const char* old = std::getenv("QUILLBOX_HOME");
    const std::string saved = old ? old : "";
    test::TempDir dir;
    const std::string fresh = dir.file("new/home");
    setenv("QUILLBOX_HOME", fresh.c_str(), 1);
    // Neither "new" nor "home" exists yet, so this one call must create both levels and return the
    // path with a slash added.
    EXPECT_EQ(programFolder(), fresh + "/");
    EXPECT_TRUE(std::filesystem::is_directory(fresh));

    dir.write("file", "not a folder");
    // These are the two ways creation fails: the name is an existing plain file, or a plain file
    // stands where a parent folder must be.
    for (const std::string& bad : {dir.file("file"), dir.file("file/home")}) {
        setenv("QUILLBOX_HOME", bad.c_str(), 1);
        try {
            programFolder();
            // ADD_FAILURE is used instead of FAIL because FAIL would return at once, skipping the
            // other path and the restore at the end.
            ADD_FAILURE() << "no error for " << bad;
        } catch (const Error& e) {
            // Only the start of the message is fixed, the folder with its trailing slash; the
            // reason after it comes from the system.
            EXPECT_EQ(
                std::string(e.what()).rfind("Cannot create the program folder " + bad + "/: ", 0),
                0u)
                << e.what();
        }
    }
    if (old)
        setenv("QUILLBOX_HOME", saved.c_str(), 1);
    else
        unsetenv("QUILLBOX_HOME");
}

TEST(ProgramFolder, RuleOverItsInputs) {
    struct Case {
        const char* what;
        FolderInputs in;
        const char* expected;
    };
    // Cases that give four values leave the last flag false, as an installed program; for example,
    // XDG_DATA_HOME "/data" yields "/data/quillbox/".
    const Case cases[] = {
        {"QUILLBOX_HOME beats the build tree",
         {"/srv/q", "/x", "/home/u", "/build/bin/", true},
         "/srv/q/"},
        {"QUILLBOX_HOME beats the data folder",
         {"/srv/q/", "/x", "/home/u", "/usr/bin/"},
         "/srv/q/"},
        {"build tree keeps the executable's folder",
         {"", "/x", "/home/u", "/build/bin/", true},
         "/build/bin/"},
        {"installed: XDG_DATA_HOME", {"", "/data", "/home/u", "/usr/bin/"}, "/data/quillbox/"},
        {"installed: XDG_DATA_HOME with a slash",
         {"", "/data/", "/home/u", "/usr/bin/"},
         "/data/quillbox/"},
        {"installed: no XDG_DATA_HOME",
         {"", "", "/home/u", "/usr/bin/"},
         "/home/u/.local/share/quillbox/"},
        // The base directory rules call a relative path invalid: it is ignored.
        {"installed: relative XDG_DATA_HOME",
         {"", "data", "/home/u", "/usr/bin/"},
         "/home/u/.local/share/quillbox/"},
        {"installed: no home at all", {"", "", "", "/opt/q/bin/"}, "/opt/q/bin/"},
    };
    // In the last case there is neither a home nor an XDG_DATA_HOME, so the executable's own
    // folder is what remains.
    for (const auto& c : cases)
        EXPECT_EQ(programFolderFor(c.in), c.expected) << c.what;
}

// user-dirs.dirs as xdg-user-dirs-update writes it, and what a hand edit may leave there.
TEST(ProgramFolder, DocumentsFolderFromUserDirs) {
    struct Case {
        const char* what;
        const char* userDirs;
        const char* expected;
    };
    // The home is given with a slash and the result has none: "$HOME/Dokumente" becomes
    // "/home/u/Dokumente"; anything unusable gives home plus "Documents".
    const Case cases[] = {
        {"no file", "", "/home/u/Documents"},
        {"under $HOME",
         "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
         "/home/u/Dokumente"},
        {"absolute, trailing slash", "XDG_DOCUMENTS_DIR=\"/data/docs/\"\n", "/data/docs"},
        {"$HOME itself", "XDG_DOCUMENTS_DIR=\"$HOME\"", "/home/u"},
        {"the last assignment counts",
         "XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"$HOME/b\"\n", "/home/u/b"},
        {"relative: ignored", "XDG_DOCUMENTS_DIR=\"docs\"\n", "/home/u/Documents"},
        {"$HOMEX is not $HOME", "XDG_DOCUMENTS_DIR=\"$HOMEX/d\"\n", "/home/u/Documents"},
        {"commented out", "# XDG_DOCUMENTS_DIR=\"/data\"\n", "/home/u/Documents"},
        {"another key only", "XDG_DOWNLOAD_DIR=\"$HOME/dl\"\n", "/home/u/Documents"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(documentsFolderFor("/home/u/", c.userDirs), c.expected) << c.what;
}

TEST(ProgramFolder, TrailingSlashAddedOnce) {
    EXPECT_EQ(withTrailingSlash("/a"), "/a/");
    EXPECT_EQ(withTrailingSlash("/a/"), "/a/");
    // Even an empty input gains the slash, so it becomes the root "/".
    EXPECT_EQ(withTrailingSlash(""), "/");
}

} // namespace
} // namespace qbx

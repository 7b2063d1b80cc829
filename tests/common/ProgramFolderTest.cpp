#include "quillbox/common/ProgramFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qbx {
namespace {

TEST(ProgramFolder, HomeVariableWinsAndGetsTrailingSlash) {
    const char* old = std::getenv("QUILLBOX_HOME");
    const std::string saved = old ? old : "";
    setenv("QUILLBOX_HOME", "/tmp/qbx-home", 1);
    EXPECT_EQ(programFolder(), "/tmp/qbx-home/");
    setenv("QUILLBOX_HOME", "", 1);
    EXPECT_EQ(programFolder(), executableFolder());
    EXPECT_EQ(executableFolder().back(), '/');
    if (old)
        setenv("QUILLBOX_HOME", saved.c_str(), 1);
    else
        unsetenv("QUILLBOX_HOME");
}

TEST(ProgramFolder, TrailingSlashAddedOnce) {
    EXPECT_EQ(withTrailingSlash("/a"), "/a/");
    EXPECT_EQ(withTrailingSlash("/a/"), "/a/");
    EXPECT_EQ(withTrailingSlash(""), "/");
}

} // namespace
} // namespace qbx

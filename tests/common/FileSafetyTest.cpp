// The start-up clean-up of killed writes and the one-window-per-folder lock.
#include "quillbox/common/InstanceLock.h"
#include "quillbox/common/TempFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace qbx {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// A process number that no process has: a child that has ended and been reaped.
long long deadPid() {
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

TEST(TempFiles, RecognisesOurTemporaryNamesOnly) {
    const struct {
        const char* name;
        bool ours;
        long long pid;
    } cases[] = {
        // Every write of ours now: the page pictures, PDFs, settings, titles, scan files.
        {"img0003.jpg.~4242-7", true, 4242},
        {"out.pdf.~4242-0", true, 4242},
        {"quillbox.ini.~4242-3", true, 4242},
        {"pages.ini.~4242-1", true, 4242},
        // The forms of earlier versions, whose files may still lie about.
        {"out.pdf.part4242-0", true, 4242},       // a PDF being written
        {".quillbox.ini.4242.3.tmp", true, 4242}, // the settings file
        {"pages.ini.new", true, 0},               // page titles
        {"report.pdf.part", false, 0},            // a browser's download
        {"notes.~txt", false, 0},
        {"img0003.jpg", false, 0},
        {"a.part12", false, 0},
        {".hidden.tmp", false, 0},
        {".other.ini.4242.3.tmp", false, 0}, // not a file of ours
    };
    for (const auto& c : cases) {
        long long pid = -1;
        EXPECT_EQ(isOurTempName(c.name, &pid), c.ours) << c.name;
        if (c.ours) {
            EXPECT_EQ(pid, c.pid) << c.name;
        }
    }
}

TEST(TempFiles, RemovesLeftoversOfDeadWritesOlderThanTheRun) {
    test::TempDir dir;
    const std::string dead = std::to_string(deadPid());
    const std::string alive = std::to_string(::getppid()); // a process that is certainly there
    for (const std::string& name : {"img0001.jpg.~" + dead + "-0", "out.pdf.part" + dead + "-3",
                                    ".quillbox.ini." + dead + ".1.tmp",
                                    std::string("pages.ini.new"), "img0002.jpg.~" + alive + "-0",
                                    std::string("img0001.jpg"), std::string("report.pdf.part")})
        dir.write(name, "x");
    fs::create_directory(dir.path() / ("dir.part" + dead + "-1"));
    const auto start = Clock::now() + std::chrono::seconds(1);
    EXPECT_EQ(removeStaleTempFiles(dir.folder(), start), 4);
    EXPECT_TRUE(dir.exists("img0001.jpg"));
    EXPECT_TRUE(dir.exists("report.pdf.part"));
    EXPECT_TRUE(dir.exists("img0002.jpg.~" + alive + "-0")); // its writer may still be at work
    EXPECT_TRUE(dir.exists("dir.part" + dead + "-1"));
    EXPECT_FALSE(dir.exists("pages.ini.new"));

    // Files made after the run started are this run's own.
    dir.write("img0003.jpg.~" + dead + "-0", "x");
    EXPECT_EQ(removeStaleTempFiles(dir.folder(), Clock::now() - std::chrono::seconds(60)), 0);
    EXPECT_EQ(removeStaleTempFiles(dir.path().string() + "/missing", Clock::now()), 0);
}

TEST(InstanceLock, OneHolderPerFolderAndACrashedHolderLeavesNoStaleLock) {
    test::TempDir dir;
    {
        InstanceLock first(dir.folder());
        EXPECT_EQ(first.state(), InstanceLock::State::Held);
        InstanceLock second(dir.path().string()); // the same folder without the slash
        EXPECT_EQ(second.state(), InstanceLock::State::Busy);
    }
    EXPECT_EQ(InstanceLock(dir.folder()).state(), InstanceLock::State::Held);

    // A holder killed outright: its lock goes with it.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        InstanceLock held(dir.folder());
        const char c = held.state() == InstanceLock::State::Held ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    EXPECT_EQ(InstanceLock(dir.folder()).state(), InstanceLock::State::Busy);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(InstanceLock(dir.folder()).state(), InstanceLock::State::Held);
    close(ready[0]);
    close(ready[1]);

    EXPECT_EQ(InstanceLock(dir.folder() + "missing/").state(), InstanceLock::State::Unavailable);
    EXPECT_NE(alreadyRunningText("/x/").find("already running"), std::string::npos);
}

} // namespace
} // namespace qbx

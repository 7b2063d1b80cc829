// The three programs on a QUILLBOX_HOME that is not there yet: each makes it, and each says so
// plainly when it cannot be made.
#include "tests/pdfwriter/PdfTestUtil.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

using namespace qbx;
namespace fs = std::filesystem;

namespace {

const std::string bin = QBX_BIN_DIR;

std::string home(const std::string& folder) {
    return "QUILLBOX_HOME=" + test::quoted(folder) + " ";
}

// A PATH whose xdg-open does nothing, so pathlet opens no file manager.
struct QuietDesktop {
    test::TempDir dir;
    QuietDesktop() {
        dir.write("xdg-open", "#!/bin/sh\nexit 0\n");
        fs::permissions(dir.file("xdg-open"), fs::perms::owner_all);
    }
    std::string path() const {
        return "PATH=" + test::quoted(dir.path().string()) + ":/usr/bin:/bin ";
    }
};

// Starts the window program in the background and waits (at most 30 s) for `ready`; then ends it.
bool windowReaches(const std::string& env, const std::string& log,
                   const std::function<bool()>& ready) {
    test::TempDir run;
    const std::string pidFile = run.file("pid");
    std::system((env + "QT_QPA_PLATFORM=offscreen " + bin + "/quillbox > " + test::quoted(log) +
                 " 2>&1 & echo $! > " + test::quoted(pidFile))
                    .c_str());
    bool reached = false;
    for (int i = 0; i < 300 && !(reached = ready()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    if (pid > 0)
        ::kill(pid, SIGKILL);
    return reached;
}

} // namespace

TEST(MissingHome, EachProgramCreatesIt) {
    test::TempDir dir;
    QuietDesktop desktop;
    struct Case {
        const char* what;
        std::string command;
    };
    const Case cases[] = {
        {"quillbox-cli send", bin + "/quillbox-cli send"},
        {"pathlet", desktop.path() + bin + "/pathlet"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string folder = dir.file("home" + std::to_string(++n) + "/below");
        const test::RunResult r = test::run(home(folder) + c.command);
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.output;
        EXPECT_TRUE(fs::is_directory(folder)) << c.what;
    }
    // The window: its one-window lock is the first file it keeps there.
    const std::string folder = dir.file("window/below");
    EXPECT_TRUE(windowReaches(home(folder), dir.file("window.log"),
                              [&] { return fs::exists(folder + "/quillbox.lock"); }));
}

TEST(MissingHome, OneThatCannotBeCreatedIsAnError) {
    test::TempDir dir;
    QuietDesktop desktop;
    dir.write("file", "a file, not a folder");
    const std::string folder = dir.file("file/home");
    const std::string text = "Cannot create the program folder " + folder + "/: Not a directory";
    for (const auto& [what, command] :
         {std::pair<std::string, std::string>{"quillbox-cli send", bin + "/quillbox-cli send"},
          {"quillbox-cli set-ftp-password",
           "echo secret | " + home(folder) + bin + "/quillbox-cli set-ftp-password -"},
          {"pathlet", desktop.path() + bin + "/pathlet"}}) {
        const test::RunResult r = test::run(home(folder) + command);
        EXPECT_EQ(r.status, 1) << what << ": " << r.output;
        EXPECT_NE(r.output.find(text), std::string::npos) << what << ": " << r.output;
    }
    // The window says it on its error output before its message box, and starts no window.
    const std::string log = dir.file("window.log");
    EXPECT_TRUE(windowReaches(home(folder), log, [&] {
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), {}).find(text) != std::string::npos;
    }));
}

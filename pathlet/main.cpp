// pathlet: opens the folder Quillbox writes its PDF files to in the desktop's file manager, and
// ends. No arguments, no output; exit code 0 whenever the file manager could be started. A
// missing folder is made first (a file manager shown a folder that is not there shows an error
// of its own); one that cannot be made is said on stderr, exit code 1.
#include "quillbox/common/AtomicFile.h"
#include "quillbox/common/ProgramFolder.h"
#include "quillbox/delivery/OutputFolder.h"
#include "quillbox/settings/SettingsContext.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

int main() {
    // The same program folder rule as quillbox and quillbox-cli, so all three agree.
    std::string folder;
    try {
        folder = qbx::programFolder();
    } catch (const std::exception& e) {
        std::cerr << "pathlet: " << e.what() << "\n";
        return 1;
    }
    const qbx::settings::SettingsFile settings(folder + qbx::settings::SettingsFileName);
    const std::string out = qbx::delivery::launcherFolder(folder, settings);

    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    std::error_code isDir;
    if (!std::filesystem::is_directory(out, isDir)) {
        const std::string why = std::filesystem::exists(out, isDir) ? "it is not a folder"
                                : ec                                ? qbx::errnoText(ec.value())
                                                                    : "it cannot be created";
        std::cerr << "pathlet: cannot create the output folder " << out << ": " << why << "\n";
        return 1;
    }

    // Started and not waited for: the file manager outlives us.
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(out.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
    if (rc != 0) {
        std::cerr << "pathlet: cannot start xdg-open for " << out << ": " << std::strerror(rc)
                  << "\n";
        return 1;
    }
    return 0;
}

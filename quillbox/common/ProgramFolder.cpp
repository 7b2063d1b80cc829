#include "ProgramFolder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qbx {

std::string withTrailingSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string executableFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return withTrailingSlash(std::filesystem::current_path().string());
    return withTrailingSlash(exe.parent_path().string());
}

std::string programFolder() {
    if (const char* home = std::getenv("QUILLBOX_HOME"); home && *home)
        return withTrailingSlash(home);
    return executableFolder();
}

} // namespace qbx

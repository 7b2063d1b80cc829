#include "ProgramFolder.h"

#include "quillbox/common/AtomicFile.h"
#include "quillbox/common/Error.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qbx {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// "<prefix>/bin/" -> "<prefix>/<sub>/"
std::string besidePrefix(const std::string& sub) {
    const std::filesystem::path bin(executableFolder());
    return withTrailingSlash((bin.parent_path().parent_path() / sub).string());
}

} // namespace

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

bool runsFromBuildTree() {
    std::error_code ec;
    return std::filesystem::exists(executableFolder() + kBuildTreeMarker, ec);
}

std::string programFolderFor(const FolderInputs& in) {
    if (!in.quillboxHome.empty())
        return withTrailingSlash(in.quillboxHome);
    if (in.buildTree)
        return withTrailingSlash(in.executable);
    // XDG Base Directory: a relative XDG_DATA_HOME is invalid and ignored.
    if (!in.xdgDataHome.empty() && in.xdgDataHome.front() == '/')
        return withTrailingSlash(in.xdgDataHome) + "quillbox/";
    if (!in.home.empty())
        return withTrailingSlash(in.home) + ".local/share/quillbox/";
    // No home at all (a bare service account): the executable's folder is all that is left.
    return withTrailingSlash(in.executable);
}

std::string programFolder() {
    FolderInputs in;
    in.quillboxHome = env("QUILLBOX_HOME");
    in.executable = executableFolder();
    if (in.quillboxHome.empty())
        in.buildTree = runsFromBuildTree();
    in.xdgDataHome = env("XDG_DATA_HOME");
    in.home = env("HOME");
    const std::string folder = programFolderFor(in);
    if (in.buildTree)
        return folder;
    // A folder named by QUILLBOX_HOME, or the data folder of a first start: made here, since
    // the settings, the pages and the one-window lock all live in it.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::error_code isDir;
    if (!std::filesystem::is_directory(folder, isDir)) {
        const std::string why = std::filesystem::exists(folder, isDir) ? "it is not a folder"
                                : ec                                   ? errnoText(ec.value())
                                                                       : "it cannot be created";
        throw Error("Cannot create the program folder " + folder + ": " + why, folder);
    }
    return folder;
}

std::string dataFolder() {
    return runsFromBuildTree() ? executableFolder() : besidePrefix("share/quillbox");
}

std::string libraryFolder() {
    return runsFromBuildTree() ? executableFolder() : besidePrefix("lib/quillbox");
}

} // namespace qbx

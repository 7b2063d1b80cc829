#include "ProgramFolder.h"

#include "quillbox/common/AtomicFile.h"
#include "quillbox/common/Error.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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

std::string documentsFolderFor(const std::string& home, const std::string& userDirs) {
    std::string home_ = home;
    while (home_.size() > 1 && home_.back() == '/')
        home_.pop_back();
    std::string found;
    std::istringstream lines(userDirs);
    for (std::string line; std::getline(lines, line);) {
        // XDG_DOCUMENTS_DIR="$HOME/Documents"; the last assignment counts, as in a shell.
        const std::string key = "XDG_DOCUMENTS_DIR=\"";
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0)
            continue;
        const auto end = line.rfind('"');
        if (end < start + key.size())
            continue;
        std::string value = line.substr(start + key.size(), end - start - key.size());
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
            value = home_ + value.substr(5);
        else if (value.empty() || value.front() != '/')
            continue; // neither under $HOME nor absolute: not a folder we can tell
        found = value;
    }
    if (found.empty())
        found = home_ + "/Documents";
    while (found.size() > 1 && found.back() == '/')
        found.pop_back();
    return found;
}

std::string documentsFolder() {
    const std::string config = env("XDG_CONFIG_HOME");
    // XDG Base Directory: a relative XDG_CONFIG_HOME is invalid and ignored.
    const std::string dirs = (!config.empty() && config.front() == '/')
                                 ? withTrailingSlash(config) + "user-dirs.dirs"
                                 : withTrailingSlash(env("HOME")) + ".config/user-dirs.dirs";
    std::ifstream in(dirs);
    std::ostringstream text;
    if (in)
        text << in.rdbuf();
    return documentsFolderFor(env("HOME"), text.str());
}

std::string defaultOutputFolder(const std::string& programFolder) {
    // Without a home there is no documents folder to speak of.
    if (runsFromBuildTree() || env("HOME").empty())
        return withTrailingSlash(programFolder) + "PDFs";
    return documentsFolder() + "/Quillbox";
}

std::string dataFolder() {
    return runsFromBuildTree() ? executableFolder() : besidePrefix("share/quillbox");
}

std::string libraryFolder() {
    return runsFromBuildTree() ? executableFolder() : besidePrefix("lib/quillbox");
}

} // namespace qbx

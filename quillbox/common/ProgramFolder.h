#pragma once

#include <string>

namespace qbx {

// The folder that holds the settings file, the page files and the hand-over files, with a
// trailing '/'. In order: the folder named by the environment variable QUILLBOX_HOME; for a
// program run from its build tree, the folder of the executable; for an installed program, the
// user's data folder ($XDG_DATA_HOME/quillbox, default ~/.local/share/quillbox). A folder named
// by QUILLBOX_HOME or the data folder is created here when missing; when it cannot be, throws
// qbx::Error "Cannot create the program folder <folder>: <reason>".
// quillbox, quillbox-cli and pathlet all use this rule, so they agree on one folder.
std::string programFolder();

// Folder of the running executable itself with a trailing '/', whatever QUILLBOX_HOME says.
std::string executableFolder();

// True when the executable runs from its build tree: the build writes the file
// kBuildTreeMarker beside the binaries, and no install rule copies it.
inline constexpr const char* kBuildTreeMarker = "quillbox-build-tree";
bool runsFromBuildTree();

// Where the installed data files live: the help pages ("help/") and the source manager
// libraries. In the build tree both are beside the executable; installed, they are in
// <prefix>/share/quillbox/ and <prefix>/lib/quillbox/, found from the executable's folder
// (<prefix>/bin/), so a copy under any prefix or DESTDIR finds its own.
std::string dataFolder();
std::string libraryFolder();

// The rule of programFolder() over given inputs; empty texts mean "not set".
// Does not touch the file system.
struct FolderInputs {
    std::string quillboxHome;  // QUILLBOX_HOME
    std::string xdgDataHome;   // XDG_DATA_HOME
    std::string home;          // HOME
    std::string executable;    // executableFolder()
    bool buildTree = false;    // runsFromBuildTree()
};
std::string programFolderFor(const FolderInputs& in);

// The user's documents folder, without a trailing '/': XDG_DOCUMENTS_DIR of
// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config/user-dirs.dirs), as xdg-user-dirs writes it
// ("$HOME/..." or an absolute path); else $HOME/Documents. Nothing is created.
std::string documentsFolder();
// The rule of documentsFolder(): home is $HOME, userDirs the text of user-dirs.dirs ("" if none).
std::string documentsFolderFor(const std::string& home, const std::string& userDirs);

// Where PDFs go when no output folder is stored, without a trailing '/'. Run from the build
// tree: programFolder + "PDFs", beside everything else the build writes. Installed: the
// documents folder + "/Quillbox", where a desktop user looks for documents. Nothing is created:
// the folder is made when the first file is written to it.
std::string defaultOutputFolder(const std::string& programFolder);

// Appends '/' unless the text already ends with one.
std::string withTrailingSlash(std::string folder);

} // namespace qbx

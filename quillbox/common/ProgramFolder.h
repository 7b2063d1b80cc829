#pragma once

#include <string>

namespace qbx {

// The folder of the executable with a trailing '/', or the folder named by the environment
// variable QUILLBOX_HOME (tests, installs whose executable folder is read-only).
// It holds the settings file, the page files and the hand-over files.
std::string programFolder();

// Folder of the running executable itself with a trailing '/', whatever QUILLBOX_HOME says
// (help pages and libraries installed beside the program).
std::string executableFolder();

// Appends '/' unless the text already ends with one.
std::string withTrailingSlash(std::string folder);

} // namespace qbx

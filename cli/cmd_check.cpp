// quillbox-cli check: the marks the feed check left on the pages of a folder.
#include "Command.h"

#include "quillbox/common/ProgramFolder.h"
#include "quillbox/pages/PageMark.h"

#include <filesystem>
#include <iostream>

namespace qbx::cli {
namespace {

int runCheck(const std::vector<std::string>& args) {
    std::string folder;
    for (const std::string& a : args) {
        if (!a.empty() && a[0] == '-')
            throw UsageError{"unknown option '" + a + "'"};
        if (!folder.empty())
            throw UsageError{"only one folder, please ('" + a + "')"};
        folder = a;
    }
    if (folder.empty())
        throw UsageError{"missing the folder of the pages"};
    if (!std::filesystem::is_directory(folder))
        throw std::runtime_error("No folder " + folder);
    for (const pages::FolderMark& m : pages::folderMarks(withTrailingSlash(folder)))
        std::cout << pages::markLine(m) << "\n";
    return kOk;
}

const Registration reg{
    {"check", "check DIR",
     "print the pages of DIR marked by the feed check, one a line in page order:\n"
     "      \"imgNNNN.jpg: Possible repeat of page N (imgMMMM.jpg)\" or \"...: Possible double "
     "feed\";\n      nothing when no page is marked",
     runCheck}};

} // namespace
} // namespace qbx::cli

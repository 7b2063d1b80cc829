// quillbox-cli check: the marks the feed check left on the pages of a folder, or (--compute)
// the checks run afresh over its pages.
#include "Command.h"

#include "quillbox/common/ProgramFolder.h"
#include "quillbox/imaging/BlankCheck.h"
#include "quillbox/imaging/Dither.h"
#include "quillbox/imaging/JpegFile.h"
#include "quillbox/imaging/PageImage.h"
#include "quillbox/imaging/TiffFile.h"
#include "quillbox/pages/FeedGuard.h"
#include "quillbox/pages/PageMark.h"

#include <exception>
#include <filesystem>
#include <iostream>

namespace qbx::cli {
namespace {

// Runs the checks over the pages of `dir` in order and prints one line per finding. A page that
// cannot be read is reported on stderr and makes the run fail.
int compute(const std::string& dir) {
    int result = kOk;
    for (const std::string& name : pages::pageFilesIn(dir)) {
        try {
            if (pages::pageLooksBlank(dir + name))
                std::cout << name << ": Possible blank page\n";
        } catch (const std::exception& e) {
            std::cout.flush();
            std::cerr << name << ": not checked: " << e.what() << "\n";
            result = kFailed;
        }
    }
    return result;
}

int runCheck(const std::vector<std::string>& args) {
    std::string folder;
    bool fresh = false;
    for (const std::string& a : args) {
        if (a == "--compute") {
            fresh = true;
            continue;
        }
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
    if (fresh)
        return compute(withTrailingSlash(folder));
    for (const pages::FolderMark& m : pages::folderMarks(withTrailingSlash(folder)))
        std::cout << pages::markLine(m) << "\n";
    return kOk;
}

const Registration reg{
    {"check", "check [--compute] DIR",
     "print the pages of DIR marked by the feed check, one a line in page order:\n"
     "      \"imgNNNN.jpg: Possible repeat of page N (imgMMMM.jpg)\", \"...: Possible double "
     "feed\",\n      \"...: Possible blank page\"; nothing when no page is marked.\n"
     "      --compute: check the pages afresh instead of printing the stored marks; so far\n"
     "      the blank check (\"imgNNNN.jpg: Possible blank page\"); exit 1 when a page cannot be "
     "read",
     runCheck}};

} // namespace
} // namespace qbx::cli

// quillbox-cli convert: a .bmp or .jpg file to a page's colour file or twin.
#include "Command.h"
#include "Temporaries.h"

#include "quillbox/imaging/PageImage.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace qbx::cli {
namespace {

std::string lowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

int runConvert(const std::vector<std::string>& args) {
    if (args.size() != 2 || (!args[0].empty() && args[0][0] == '-'))
        throw UsageError{"needs a source and a target file"};
    // The core quietly skips other pairs (the window relies on that); from the command line a
    // run that writes nothing must not look like a success.
    const std::string from = lowerExtension(args[0]), to = lowerExtension(args[1]);
    if (!(from == ".bmp" && to == ".jpg") && !((from == ".bmp" || from == ".jpg") && to == ".tif"))
        throw UsageError{"cannot convert " + (from.empty() ? "a file without extension" : from) +
                         " to " + (to.empty() ? "a file without extension" : to) +
                         " (.bmp to .jpg, .bmp or .jpg to .tif)"};
    writesInto(folderOf(args[1]));
    imaging::ConvertImageFile(args[0], args[1]);
    return kOk;
}

const Registration convert{
    Command{"convert", "convert SOURCE TARGET",
            "turn a .bmp or .jpg file into a page's colour file (.bmp to .jpg, quality 70) or "
            "black-and-white twin (.bmp or .jpg to .tif)",
            runConvert}};

} // namespace
} // namespace qbx::cli

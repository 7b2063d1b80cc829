// quillbox-cli convert: a .bmp or .jpg file to a page's colour file or twin.
#include "Command.h"

#include "quillbox/imaging/PageImage.h"

namespace qbx::cli {
namespace {

int runConvert(const std::vector<std::string>& args) {
    if (args.size() != 2 || (!args[0].empty() && args[0][0] == '-'))
        throw UsageError{"needs a source and a target file"};
    imaging::ConvertImageFile(args[0], args[1]);
    return kOk;
}

const Registration convert{
    Command{"convert", "convert SOURCE TARGET",
            "turn a .bmp or .jpg file into a page's colour file (.bmp to .jpg, quality 70) or "
            "black-and-white twin (.bmp or .jpg to .tif); other pairs do nothing",
            runConvert}};

} // namespace
} // namespace qbx::cli

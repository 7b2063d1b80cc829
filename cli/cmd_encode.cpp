// quillbox-cli encode: a picture file to a page's colour JPEG and its black-and-white twin.
#include "Command.h"
#include "Temporaries.h"

#include "quillbox/imaging/ImageFile.h"
#include "quillbox/imaging/PageImage.h"

#include <charconv>
#include <iostream>

namespace qbx::cli {
namespace {

// Takes the value after the option at args[i] and moves i onto it, so the caller's loop skips it.
// from_chars must consume the whole text and the number must lie in [low, high]: "7.5", "70%" and
// "" fail, and so does "--quality 101" against 1 to 100.
int intOption(const std::vector<std::string>& args, std::size_t& i, int low, int high) {
    const std::string& name = args[i];
    if (i + 1 >= args.size())
        throw UsageError{name + " needs a value"};
    const std::string& text = args[++i];
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        throw UsageError{name + " must be a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + text + "'"};
    return value;
}

int runEncode(const std::vector<std::string>& args) {
    int quality = 70;
    imaging::DitherOptions dither;
    std::vector<std::string> files;
    bool optionsDone = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Plain words, the empty string, a lone "-" and everything after "--" are files, so "--
        // -x.bmp out.jpg" reads a file named "-x.bmp".
        if (optionsDone || a.empty() || a[0] != '-' || a == "-") {
            files.push_back(a);
        } else if (a == "--") {
            optionsDone = true;
        } else if (a == "--quality") {
            quality = intOption(args, i, 1, 100);
        } else if (a == "--enhance") {
            dither.enhance = true;
        } else if (a == "--threshold") {
            dither.threshold = intOption(args, i, 50, 95);
        } else if (a == "--dim") {
            dither.dim = intOption(args, i, 20, 95);
        } else {
            throw UsageError{"unknown option '" + a + "'"};
        }
    }
    // Exactly two files: the picture to read, then the colour JPEG to write, whose twin path is
    // derived from it.
    if (files.size() != 2)
        throw UsageError{"needs an input picture and an output .jpg file"};
    // The picture is read before writesInto, so an unreadable input fails before any temporaries
    // are removed or the output folder is recorded for this run.
    const imaging::Image picture = imaging::readImageFile(files[0]);
    writesInto(folderOf(files[1]));
    imaging::SavePageImage(picture, files[1], quality, dither);
    // Prints both written paths, the colour JPEG first and then its twin.
    std::cout << files[1] << "\n" << imaging::twinPath(files[1]) << "\n";
    return kOk;
}

// Runs during static initialisation and appends the command to commands(), which is how the
// command becomes available.
const Registration encode{Command{
    "encode", "encode [--quality Q] [--enhance] [--threshold T] [--dim D] INPUT OUT.jpg",
    "write a BMP, JPEG or PNM picture as a page: OUT.jpg (colour, quality Q, default 70) and "
    "its black-and-white twin OUT.tif (dither enhancement with white threshold T% and dimmer D%)",
    runEncode}};

} // namespace
} // namespace qbx::cli

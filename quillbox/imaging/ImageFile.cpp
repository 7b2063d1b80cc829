/*
 * Picks a reader for a picture file by its first two bytes and passes it the path. The file is
 * opened here only to peek at those bytes, and it is closed before the chosen reader opens it
 * again.
 */
#include "quillbox/imaging/ImageFile.h"

#include "quillbox/imaging/BmpFile.h"
#include "quillbox/imaging/JpegFile.h"
#include "quillbox/imaging/OutputFile.h"
#include "quillbox/imaging/PnmFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qbx::imaging {

Image readImageFile(const std::string& path) {
    unsigned char magic[2] = {0, 0};
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        throw ImageError(fileMessage("Cannot read picture file", path, std::strerror(errno)));
    // A file shorter than two bytes leaves n below 2, so it matches no format and gets the error
    // below.
    std::size_t n = std::fread(magic, 1, 2, f);
    std::fclose(f);
    if (n == 2 && magic[0] == 'B' && magic[1] == 'M')
        return readBmp(path);
    if (n == 2 && magic[0] == 0xFF && magic[1] == 0xD8)
        return readJpeg(path);
    if (n == 2 && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '6')
        return readPnm(path);
    throw ImageError(
        fileMessage("Cannot read picture file", path, "not a BMP, JPEG or PNM picture"));
}

} // namespace qbx::imaging

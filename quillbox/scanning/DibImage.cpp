#include "quillbox/scanning/DibImage.h"

#include "quillbox/imaging/BmpFile.h"
#include "quillbox/scanning/DibFile.h"
#include "quillbox/scanning/TwainMemory.h"

#include <cstring>
#include <vector>

namespace qbx::scanning {

imaging::Image imageFromDib(TW_HANDLE dib) {
    // A packed DIB is a bitmap file without its 14-byte file header: add one and let the
    // bitmap reader, with all its checks, do the rest.
    const DibInfo info = readDibInfo(dib);
    const std::size_t dibBytes = info.headerBytes + info.stride * info.height;
    std::vector<unsigned char> file(14 + dibBytes);
    file[0] = 'B';
    file[1] = 'M';
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    put32(2, static_cast<std::uint32_t>(file.size()));
    put32(10, static_cast<std::uint32_t>(14 + info.headerBytes));
    std::memcpy(file.data() + 14, twainLock(dib), dibBytes);
    return imaging::readBmpMemory(file.data(), file.size(), "scanned image");
}

} // namespace qbx::scanning

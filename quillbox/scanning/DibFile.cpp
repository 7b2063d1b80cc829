/*
 * Reads the info header at the start of a packed DIB block, checks that it describes an
 * uncompressed single-plane image of 1, 4, 8, 24 or 32 bits that fits the block, and derives the
 * palette size, row stride and pixel offset. writeDibAsBmp and imageFromDib both start from
 * readDibInfo. Each then puts a 14-byte bitmap file header before the block, with the file size
 * and the offset of the first row.
 */
#include "quillbox/scanning/DibFile.h"

#include "quillbox/common/AtomicFile.h"
#include "quillbox/common/Error.h"
#include "quillbox/scanning/TwainMemory.h"

#include <cmath>
#include <cstring>

namespace qbx::scanning {

DibInfo readDibInfo(TW_HANDLE dib) {
    const std::size_t size = twainSize(dib);
    if (size < sizeof(QBX_BITMAPINFOHEADER))
        throw qbx::Error("The scanner delivered an image without a valid header");
    QBX_BITMAPINFOHEADER h;
    std::memcpy(&h, twainLock(dib), sizeof h);
    const bool known = h.biSize >= sizeof h && h.biWidth > 0 && h.biHeight != 0 &&
                       h.biPlanes == 1 && h.biCompression == 0 &&
                       (h.biBitCount == 1 || h.biBitCount == 4 || h.biBitCount == 8 ||
                        h.biBitCount == 24 || h.biBitCount == 32) &&
                       h.biClrUsed <= 256 && h.biWidth <= 1'000'000 && h.biHeight <= 1'000'000 &&
                       h.biHeight >= -1'000'000;
    if (!known)
        throw qbx::Error("The scanner delivered an image in an unsupported format");
    DibInfo info;
    info.width = h.biWidth;
    info.bottomUp = h.biHeight > 0;
    info.height = info.bottomUp ? h.biHeight : -h.biHeight;
    info.bitCount = h.biBitCount;
    // A biClrUsed of 0 means a full palette: 256 entries at 8 bits, 2 at 1 bit, and none at 24 or
    // 32 bits.
    info.paletteEntries =
        h.biClrUsed ? static_cast<int>(h.biClrUsed) : (h.biBitCount <= 8 ? 1 << h.biBitCount : 0);
    info.xPelsPerMeter = h.biXPelsPerMeter;
    info.yPelsPerMeter = h.biYPelsPerMeter;
    info.headerBytes = h.biSize + 4u * static_cast<std::size_t>(info.paletteEntries);
    // Rows are padded to whole 32-bit words. At 24 bits, a width of 100 gives (2400 + 31) / 32 × 4
    // = 300 bytes; at 1 bit it gives 16 bytes.
    info.stride = ((static_cast<std::size_t>(info.width) * info.bitCount + 31) / 32) * 4;
    // The block must hold the header, the palette and every row, or nothing is read from it.
    if (info.headerBytes + info.stride * static_cast<std::size_t>(info.height) > size)
        throw qbx::Error("The scanner delivered an incomplete image");
    return info;
}

void writeDibAsBmp(TW_HANDLE dib, const std::string& path) {
    const DibInfo info = readDibInfo(dib);
    const std::size_t dibBytes = info.headerBytes + info.stride * info.height;
    unsigned char fileHeader[14] = {'B', 'M'};
    auto put32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            fileHeader[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    // Little-endian file size at offset 2 and pixel offset at offset 10; bytes 6 to 9 stay zero.
    put32(2, static_cast<std::uint32_t>(14 + dibBytes));
    put32(10, static_cast<std::uint32_t>(14 + info.headerBytes));

    // Written beside the target and renamed, so a failed write leaves no half file behind.
    // A failure is a FileError: "Cannot write <path>: <reason>".
    AtomicFile file(path);
    file.write(std::string_view(reinterpret_cast<const char*>(fileHeader), sizeof fileHeader));
    file.write(std::string_view(static_cast<const char*>(twainLock(dib)), dibBytes));
    file.commit();
}

int dpiFromPelsPerMeter(int pelsPerMeter) {
    // An inch is 0.0254 metres, so 11811 pixels per metre gives 299.9994, which rounds to 300.
    return static_cast<int>(std::lround(pelsPerMeter * 0.0254));
}

} // namespace qbx::scanning

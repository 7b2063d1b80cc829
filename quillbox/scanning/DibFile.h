#pragma once

#include "quillbox/scanning/TwainTypes.h"

#include <cstddef>
#include <string>

namespace qbx::scanning {

// What a packed DIB (as native transfer delivers it) holds.
struct DibInfo {
    int width = 0;
    int height = 0; // always positive; bottomUp tells the row order
    bool bottomUp = true;
    int bitCount = 0;
    int paletteEntries = 0;
    int xPelsPerMeter = 0;
    int yPelsPerMeter = 0;
    std::size_t headerBytes = 0; // header plus palette: offset of the first row
    std::size_t stride = 0;      // bytes per row (rows padded to 4 bytes)
};

// Reads and checks the header of the packed DIB in block dib. Throws qbx::Error when the block
// is too small for what its header says.
DibInfo readDibInfo(TW_HANDLE dib);

// Writes the packed DIB as a Windows bitmap file (file header + the block unchanged). The file
// appears complete or not at all; throws qbx::Error naming the file when it cannot be written.
void writeDibAsBmp(TW_HANDLE dib, const std::string& path);

// Dots per inch for a resolution in pixels per metre, rounded.
int dpiFromPelsPerMeter(int pelsPerMeter);

} // namespace qbx::scanning

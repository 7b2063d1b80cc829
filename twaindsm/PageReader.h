#pragma once
// Reads one page from a started SANE device and turns it into the packed DIB that native
// transfer hands over.

#include "quillbox/scanning/TwainTypes.h"
#include "twaindsm/DeviceLayer.h"

#include <cstdint>
#include <vector>

namespace qbx::twaindsm {

// A page as SANE delivered it, top-down rows; colour is packed RGB (three-pass frames are
// interleaved on reading).
struct RawPage {
    bool color = false;
    int depth = 8; // bits per sample: 1, 8 or 16
    int width = 0;
    int lines = 0;
    int bytesPerLine = 0;
    std::vector<std::uint8_t> data;
};

// Reads every frame of the page whose first frame device.start() has just started.
// Returns SANE_STATUS_GOOD with the page, or the status that ended the read.
SANE_Status readPage(Device& device, RawPage& page);

// The page as a packed DIB block (bottom-up rows padded to 4 bytes; BGR for colour, 8-bit grey
// with a grey palette, or 1-bit with palette {black, white}) with the resolution in pixels per
// metre. Fills info for DAT_IMAGEINFO. Returns null when memory is short or the page is not a
// format we can deliver.
TW_HANDLE makeDib(const RawPage& page, double xDpi, double yDpi, TW_IMAGEINFO& info);

// Reads the page whose first frame device.start() has just started straight into a DIB block
// (as makeDib makes it). Returns SANE_STATUS_GOOD with dib set, or the status that ended the
// read (dib null).
SANE_Status readPageDib(Device& device, double xDpi, double yDpi, TW_HANDLE& dib,
                        TW_IMAGEINFO& info);

TW_FIX32 toFix32(double value);

} // namespace qbx::twaindsm

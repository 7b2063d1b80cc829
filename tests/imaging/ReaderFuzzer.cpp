// libFuzzer target for the BMP and PNM readers: any input either reads or throws ImageError;
// nothing else (crash, leak, out-of-bounds access, runaway allocation) is acceptable.
#include "quillbox/imaging/BmpFile.h"
#include "quillbox/imaging/PnmFile.h"

#include <cstddef>
#include <cstdint>

using namespace qbx::imaging;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        Image image = readBmpMemory(data, size, "fuzz.bmp");
        // Every index must be inside the palette.
        if (image.format() == PixelFormat::Bits8) {
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.row(y)[x] >= image.palette().size())
                        __builtin_trap();
        }
        (void)image.pixel(image.width() - 1, image.height() - 1);
    } catch (const ImageError&) {
    }
    try {
        Image image = readPnmMemory(data, size, "fuzz.pnm");
        (void)image.pixel(image.width() - 1, image.height() - 1);
    } catch (const ImageError&) {
    }
    return 0;
}

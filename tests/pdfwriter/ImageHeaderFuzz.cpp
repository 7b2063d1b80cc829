// libFuzzer target over the JPEG and TIFF header readers: any bytes, no crash, no read past
// the input, and whatever is accepted lies inside it.
#include "quillbox/pdfwriter/ImageHeaders.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qbx::pdf;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const MemoryByteSource src(bytes);
    if (auto j = readJpegHeader(src); j && (j->width <= 0 || j->height <= 0))
        std::abort();
    if (const JpegCheck c = inspectJpeg(src);
        c.info ? (c.info->width <= 0 || c.info->height <= 0 || !c.problem.empty())
               : c.problem.empty())
        std::abort();
    for (int index : {0, 2}) {
        if (auto t = readTiffHeader(src, index)) {
            if (t->strips.empty() || t->width <= 0 || t->height <= 0)
                std::abort();
            long rows = 0;
            for (const TiffStrip& s : t->strips) {
                if (s.length == 0 || s.offset + s.length > size || s.rows <= 0)
                    std::abort();
                rows += s.rows;
            }
            if (rows != t->height)
                std::abort();
        }
    }
    readTiffResolution(src);
    return 0;
}

#pragma once

// Picture files for the import tests: TIFFs of several pages (written with libtiff) and
// single pictures in any format this Qt writes.
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <tiffio.h>

namespace qbx::test {

struct TiffPage {
    int width = 0;
    int height = 0;
    std::uint8_t r = 0, g = 0, b = 0;
    int dpi = 0;          // 0: no resolution tags
    bool reduced = false; // a thumbnail beside the pages (SubfileType "reduced image")
};

// One uncompressed RGB directory per page, filled with the page's colour.
inline void writeTiff(const std::string& path, const std::vector<TiffPage>& pages) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        throw std::runtime_error("cannot write " + path);
    for (const TiffPage& p : pages) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(p.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(p.height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
        TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE));
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(p.height));
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE,
                     uint32_t(p.reduced ? FILETYPE_REDUCEDIMAGE : FILETYPE_PAGE));
        if (p.dpi > 0) {
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(p.dpi));
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(p.dpi));
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
        }
        std::vector<std::uint8_t> row(std::size_t(p.width) * 3);
        for (int x = 0; x < p.width; ++x) {
            row[std::size_t(x) * 3] = p.r;
            row[std::size_t(x) * 3 + 1] = p.g;
            row[std::size_t(x) * 3 + 2] = p.b;
        }
        for (int y = 0; y < p.height; ++y)
            TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
}

// A picture of one colour in `format` ("png", "jpeg", "bmp", "ppm", "webp", ...) under any name.
inline void writePicture(const std::string& path, const char* format, int width, int height,
                         QColor colour = Qt::red) {
    QImage image(width, height,
                 colour.alpha() < 255 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(colour);
    QImageWriter writer(QString::fromStdString(path), format);
    if (!writer.write(image))
        throw std::runtime_error("cannot write " + path + ": " +
                                 writer.errorString().toStdString());
}

} // namespace qbx::test

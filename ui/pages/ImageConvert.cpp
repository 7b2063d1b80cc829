/*
 * Copies a picture of the imaging layer into a new QImage row by row. The QImage format follows
 * the pixel format, any palette becomes the colour table, and the fourth byte of each 32-bit pixel
 * is forced opaque.
 */
#include "ImageConvert.h"

#include "quillbox/imaging/Image.h"

#include <cstring>

namespace qbx::ui {

QImage toQImage(const imaging::Image& image) {
    using imaging::PixelFormat;
    if (image.empty())
        return {};
    QImage::Format format = QImage::Format_RGB888;
    switch (image.format()) {
    case PixelFormat::Bits1: format = QImage::Format_Mono; break;
    case PixelFormat::Bits8: format = QImage::Format_Indexed8; break;
    case PixelFormat::Bits24: format = QImage::Format_RGB888; break;
    case PixelFormat::Bits32: format = QImage::Format_RGBX8888; break;
    }
    QImage out(image.width(), image.height(), format);
    // Each row copies the shorter of the source stride and the QImage's padded line, so neither
    // buffer is overrun when their paddings differ.
    const std::size_t rowBytes = std::min<std::size_t>(image.stride(), std::size_t(out.bytesPerLine()));
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(out.scanLine(y), image.row(y), rowBytes);
    if (image.hasPalette()) {
        QList<QRgb> table;
        for (const auto& c : image.palette())
            table.push_back(qRgb(c.r, c.g, c.b));
        out.setColorTable(table);
    }
    if (image.format() == PixelFormat::Bits32) // the fourth byte is not alpha
        for (int y = 0; y < out.height(); ++y) {
            uchar* p = out.scanLine(y);
            for (int x = 0; x < out.width(); ++x)
                p[4 * x + 3] = 0xFF;
        }
    return out;
}

} // namespace qbx::ui

/*
 * Copies a QImage into a Bits24 imaging picture row by row, along one of three paths chosen by the
 * source's format: images with alpha are blended over white, RGB32 rows are unpacked in place, and
 * any other format is converted to RGB888 and copied. The size is checked before the output is
 * allocated, and the resolution is kept only when Qt gives both axes one.
 */
#include "quillbox/pdfimport/QtImage.h"

#include <QImage>

#include <cstring>

namespace qbx::pdfimport {

imaging::Image imageFromQImage(const QImage& source) {
    if (source.isNull())
        throw imaging::ImageError("The picture is empty.");
    imaging::checkImageSize(source.width(), source.height(), imaging::PixelFormat::Bits24);
    imaging::Image out(source.width(), source.height(), imaging::PixelFormat::Bits24,
                       imaging::Image::Uninitialized{});
    if (source.hasAlphaChannel()) {
        // Transparent parts (of a screenshot, say) show as white, as on paper.
        const QImage argb = source.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < argb.height(); ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
            std::uint8_t* o = out.row(y);
            for (int x = 0; x < argb.width(); ++x) {
                const int a = qAlpha(in[x]);
                // Blends over white with rounding: for a = 128 and c = 0, (0 + 255*127 + 127) /
                // 255 = 127, so half-clear black becomes mid grey; a = 255 keeps c, and a = 0
                // gives 255.
                const auto over = [a](int c) { return std::uint8_t((c * a + 255 * (255 - a) + 127) / 255); };
                *o++ = over(qRed(in[x]));
                *o++ = over(qGreen(in[x]));
                *o++ = over(qBlue(in[x]));
            }
        }
    } else if (source.format() == QImage::Format_RGB32) {
        // Poppler's own format: unpacked straight into the rows, without a converted copy of a
        // page-sized picture.
        for (int y = 0; y < source.height(); ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
            std::uint8_t* o = out.row(y);
            for (int x = 0; x < source.width(); ++x, o += 3) {
                // Each RGB32 pixel is 0xffRRGGBB, so shifts by 16, 8 and 0 give red, green and
                // blue, and the unused top byte is dropped.
                o[0] = static_cast<std::uint8_t>(in[x] >> 16);
                o[1] = static_cast<std::uint8_t>(in[x] >> 8);
                o[2] = static_cast<std::uint8_t>(in[x]);
            }
        }
    } else {
        const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
        // Counts only the pixel bytes, since a Qt scanline may be padded beyond width times three.
        const std::size_t rowBytes = std::size_t(rgb.width()) * 3;
        for (int y = 0; y < rgb.height(); ++y)
            std::memcpy(out.row(y), rgb.constScanLine(y), rowBytes);
    }
    if (source.dotsPerMeterX() > 0 && source.dotsPerMeterY() > 0)
        out.setPixelsPerMetre(source.dotsPerMeterX(), source.dotsPerMeterY());
    return out;
}

} // namespace qbx::pdfimport

#include "quillbox/pdfimport/PageProbe.h"

#include "quillbox/imaging/JpegMarkers.h"
#include "quillbox/imaging/JpegTransform.h"
#include "quillbox/imaging/Transform.h"

// Poppler's own classes; kept to this file, since their names are global.
#include <GfxState.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <Stream.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>

namespace qbx::pdfimport {

namespace {

// Room for error in the placement, in points: writers round the numbers they write.
constexpr double kSlack = 1.0;
// The largest image stream read, and the largest picture taken directly: its twin is decoded
// whole. Larger ones are drawn, at a resolution that keeps the page within bounds.
constexpr std::size_t kMaxStreamBytes = std::size_t(1) << 28;
constexpr double kMaxTakenPixels = double(std::int64_t(1) << 27);
// The largest image decoded into colour pixels (three bytes each), as large as a page drawn.
constexpr double kMaxDecodedPixels = double(std::int64_t(1) << 26);

// The one image of a page, as the content draws it.
struct SeenImage {
    double ctm[6] = {};
    double clip[4] = {};
    int width = 0, height = 0;
    GfxColorSpaceMode mode = csDeviceGray;
    int colorComps = 0;
    int bits = 0;
    std::vector<double> decodeLow, decodeHigh;
    StreamKind kind = strWeird;
    bool colorTransformParam = false;
    std::optional<std::vector<std::uint8_t>> raw; // a DCT stream's bytes, decrypted
    std::optional<imaging::Image> pixels;         // a one-bit image's pixels, decoded
    std::optional<imaging::Image> colours;        // any other image's pixels, decoded as RGB
};

// One grey sample of one bit: black and white.
bool blackAndWhite(const SeenImage& im) {
    return im.bits == 1 && im.colorComps == 1 && im.kind != strDCT &&
           (im.mode == csDeviceGray || im.mode == csCalGray || im.mode == csICCBased);
}

bool hasColorTransform(const Object& parms) {
    if (parms.isDict())
        return parms.dictLookup("ColorTransform").isInt();
    if (parms.isArray())
        for (int i = 0; i < parms.arrayGetLength(); ++i)
            if (hasColorTransform(parms.arrayGet(i)))
                return true;
    return false;
}

// Runs a page's content as a drawing would, drawing nothing: notes its images, the highest
// resolution among them, and whether anything else would mark the paper. Once the page is ruled
// out, images are no longer read, only measured.
class ProbeDevice : public OutputDev {
public:
    std::string why; // set: the page is drawn
    std::optional<SeenImage> image;
    double highestDpi = 0; // of the images on the page
    double pageWidth = 0, pageHeight = 0;
    // Whether an image that is neither a JPEG nor black and white is decoded: only once the page
    // is known to be that image alone, so that no other page pays for it.
    bool decodeColours = false;

    bool upsideDown() override { return true; }
    bool useDrawChar() override { return true; }
    bool interpretType3Chars() override { return false; }

    void startPage(int, GfxState* state, XRef*) override {
        pageWidth = state->getPageWidth();
        pageHeight = state->getPageHeight();
    }

    void stroke(GfxState*) override { reject("lines"); }
    void fill(GfxState* state) override { paint(state); }
    void eoFill(GfxState* state) override { paint(state); }
    void drawChar(GfxState* state, double, double, double, double, double, double, CharCode, int,
                  const Unicode*, int) override {
        // Render mode 3 and 7 are invisible: the text layer of a scan.
        if ((state->getRender() & 3) != 3)
            reject("text");
    }
    void setSoftMask(GfxState*, const double*, bool, Function*, GfxColor*) override {
        reject("a soft mask");
    }
    // A stencil mask painted black on white paper is a black-and-white scan written another way
    // (some scanning programs and ocrmypdf do): its samples are the page's pixels.
    void drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height,
                       bool invert, bool interpolate, bool inlineImg) override {
        noteResolution(state, width, height);
        if (!inlineImg && !image && why.empty() && paintsBlack(state)) {
            SeenImage seen = placed(state, width, height);
            seen.mode = csDeviceGray;
            seen.colorComps = 1;
            seen.bits = 1;
            seen.kind = str->getKind();
            // Unless inverted, a clear sample is the one that paints.
            if (double(width) * height <= kMaxTakenPixels)
                seen.pixels = readBilevel(str, width, height, invert);
            image = std::move(seen);
            return;
        }
        if (!inlineImg && image)
            return reject("more than one image");
        OutputDev::drawImageMask(state, ref, str, width, height, invert, interpolate, inlineImg);
        reject(paintsBlack(state) ? "a stencil mask" : "a coloured stencil mask");
    }
    void setSoftMaskFromImageMask(GfxState* state, Object* ref, Stream* str, int width, int height,
                                  bool invert, bool inlineImg, double* baseMatrix) override {
        OutputDev::setSoftMaskFromImageMask(state, ref, str, width, height, invert, inlineImg,
                                            baseMatrix);
        reject("a stencil mask");
    }
    void drawMaskedImage(GfxState* state, Object*, Stream*, int width, int height,
                         GfxImageColorMap*, bool, Stream*, int, int, bool, bool) override {
        noteResolution(state, width, height);
        reject("an image with a mask");
    }
    void drawSoftMaskedImage(GfxState* state, Object*, Stream*, int width, int height,
                             GfxImageColorMap*, bool, Stream*, int, int, GfxImageColorMap*,
                             bool) override {
        noteResolution(state, width, height);
        reject("an image with a mask");
    }

    void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                   GfxImageColorMap* colorMap, bool interpolate, const int* maskColors,
                   bool inlineImg) override {
        noteResolution(state, width, height);
        if (inlineImg) {
            // Reads past the image data, which lies in the content itself.
            OutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors,
                                 inlineImg);
            return reject("an inline image");
        }
        if (image)
            return reject("more than one image");
        if (!why.empty())
            return; // only the resolution counts now
        if (maskColors)
            return reject("an image with a mask");
        if (state->getFillOpacity() < 1 || state->getBlendMode() != gfxBlendNormal)
            return reject("a transparent image");
        SeenImage seen = placed(state, width, height);
        if (colorMap && colorMap->getColorSpace()) {
            seen.mode = colorMap->getColorSpace()->getMode();
            seen.colorComps = colorMap->getNumPixelComps();
            seen.bits = colorMap->getBits();
            for (int i = 0; i < seen.colorComps && i < gfxColorMaxComps; ++i) {
                seen.decodeLow.push_back(colorMap->getDecodeLow(i));
                seen.decodeHigh.push_back(colorMap->getDecodeHigh(i));
            }
        }
        seen.kind = str->getKind();
        if (seen.kind == strDCT) {
            if (Dict* dict = str->getDict()) {
                Object parms = dict->lookup("DecodeParms");
                if (parms.isNull())
                    parms = dict->lookup("DP");
                seen.colorTransformParam = hasColorTransform(parms);
            }
            seen.raw = readRaw(str->getNextStream());
        } else if (blackAndWhite(seen) && double(width) * height <= kMaxTakenPixels) {
            seen.pixels = readBilevel(str, width, height, seen.decodeLow.at(0) != 0);
        } else if (decodeColours && colorMap && double(width) * height <= kMaxDecodedPixels) {
            seen.colours = readColours(str, width, height, colorMap);
        }
        image = std::move(seen);
    }

    void reject(const char* what) {
        if (why.empty())
            why = what;
    }

private:
    // The resolution an image is drawn at, the higher of its two directions. Images smaller
    // than half an inch both ways (logos, icons) do not count.
    void noteResolution(GfxState* state, int width, int height) {
        const double* m = state->getCTM();
        const double along = std::hypot(m[0], m[1]), down = std::hypot(m[2], m[3]);
        if (along < 36 && down < 36)
            return;
        if (along > 0)
            highestDpi = std::max(highestDpi, width * 72.0 / along);
        if (down > 0)
            highestDpi = std::max(highestDpi, height * 72.0 / down);
    }

    static SeenImage placed(GfxState* state, int width, int height) {
        SeenImage seen;
        std::copy(state->getCTM(), state->getCTM() + 6, seen.ctm);
        state->getClipBBox(&seen.clip[0], &seen.clip[1], &seen.clip[2], &seen.clip[3]);
        seen.width = width;
        seen.height = height;
        return seen;
    }

    // Whether the fill is solid, opaque black.
    static bool paintsBlack(GfxState* state) {
        if (state->getFillColorSpace()->getMode() == csPattern || state->getFillOpacity() < 1 ||
            state->getBlendMode() != gfxBlendNormal)
            return false;
        GfxRGB rgb;
        state->getFillRGB(&rgb);
        return rgb.r == 0 && rgb.g == 0 && rgb.b == 0;
    }

    // White fills before the image are the paper itself (some writers paint it).
    void paint(GfxState* state) {
        if (!image && state->getFillColorSpace()->getMode() != csPattern) {
            GfxRGB rgb;
            state->getFillRGB(&rgb);
            if (rgb.r == gfxColorComp1 && rgb.g == gfxColorComp1 && rgb.b == gfxColorComp1 &&
                state->getFillOpacity() == 1)
                return;
        }
        reject("drawing");
    }

    // The decoded rows of a one-bit image; a stream that ends early gives nothing. A set sample
    // is black when `oneIsBlack` (the decode array [1 0]), else white.
    static std::optional<imaging::Image> readBilevel(Stream* str, int width, int height,
                                                     bool oneIsBlack) {
        if (width < 1 || height < 1 || width > imaging::kMaxDimension ||
            height > imaging::kMaxDimension)
            return std::nullopt;
        imaging::Image image(width, height, imaging::PixelFormat::Bits1);
        const imaging::Rgb black{0, 0, 0}, white{255, 255, 255};
        image.setPalette(oneIsBlack ? std::vector{white, black} : std::vector{black, white});
        const int rowBytes = (width + 7) / 8;
        str->reset();
        for (int y = 0; y < height; ++y) {
            int got = 0;
            while (got < rowBytes) {
                const int n = str->doGetChars(rowBytes - got, image.row(y) + got);
                if (n <= 0) {
                    str->close();
                    return std::nullopt;
                }
                got += n;
            }
        }
        str->close();
        return image;
    }

    // Any image Poppler can read, as RGB through its colour map (decode array, palette, ICC).
    static std::optional<imaging::Image> readColours(Stream* str, int width, int height,
                                                     GfxImageColorMap* colorMap) {
        if (width < 1 || height < 1 || width > imaging::kMaxDimension ||
            height > imaging::kMaxDimension)
            return std::nullopt;
        imaging::Image image(width, height, imaging::PixelFormat::Bits24);
        ImageStream samples(str, width, colorMap->getNumPixelComps(), colorMap->getBits());
        samples.reset();
        for (int y = 0; y < height; ++y) {
            unsigned char* line = samples.getLine();
            if (!line) {
                samples.close();
                return std::nullopt;
            }
            std::uint8_t* out = image.row(y);
            if (colorMap->useRGBLine()) {
                colorMap->getRGBLine(line, out, width);
            } else {
                for (int x = 0; x < width; ++x, line += colorMap->getNumPixelComps()) {
                    GfxRGB rgb;
                    colorMap->getRGB(line, &rgb);
                    *out++ = colToByte(rgb.r);
                    *out++ = colToByte(rgb.g);
                    *out++ = colToByte(rgb.b);
                }
            }
        }
        samples.close();
        return image;
    }

    static std::optional<std::vector<std::uint8_t>> readRaw(Stream* raw) {
        if (!raw)
            return std::nullopt;
        std::vector<std::uint8_t> bytes;
        unsigned char buffer[65536];
        raw->reset();
        for (;;) {
            const int got = raw->doGetChars(int(sizeof buffer), buffer);
            if (got <= 0)
                break;
            if (bytes.size() + std::size_t(got) > kMaxStreamBytes) {
                raw->close();
                return std::nullopt;
            }
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        raw->close();
        return bytes;
    }
};

bool askAbort(void* data) {
    return (*static_cast<std::function<bool()>*>(data))();
}

DirectImage drawn(std::string why) {
    DirectImage d;
    d.why = std::move(why);
    return d;
}

bool near(double a, double b) {
    return std::abs(a - b) <= kSlack;
}

// Whether the image's samples are shown as they are: the default decode array, or for CMYK the
// inverted one that goes with Adobe's inverted CMYK JPEGs (which JPEG readers undo themselves).
bool plainDecode(const SeenImage& im, const imaging::JpegMarkers& jpeg) {
    bool straight = true, inverted = true;
    for (std::size_t i = 0; i < im.decodeLow.size(); ++i) {
        straight = straight && im.decodeLow[i] == 0 && im.decodeHigh[i] == 1;
        inverted = inverted && im.decodeLow[i] == 1 && im.decodeHigh[i] == 0;
    }
    if (im.colorComps == 4)
        return jpeg.adobe ? inverted : straight;
    return straight;
}

// How an image lies on the page (device space: points, y down).
struct Placement {
    double box[4];          // left, top, right, bottom
    imaging::JpegTurn turn; // what makes the picture as it shows on the page
    bool quarter() const {
        return turn == imaging::JpegTurn::Clockwise || turn == imaging::JpegTurn::Anticlockwise ||
               turn == imaging::JpegTurn::Transpose || turn == imaging::JpegTurn::Transverse;
    }
};

// From the matrix that maps the image's unit square onto the page: its box, and the turn or
// mirror that shows it as it lies there. Nullopt when it lies slanted.
std::optional<Placement> placementOf(const double* m) {
    const double scale = std::max(std::abs(m[0]) + std::abs(m[1]), std::abs(m[2]) + std::abs(m[3]));
    if (!(scale > 0) || !std::isfinite(scale))
        return std::nullopt;
    const auto zero = [scale](double v) { return std::abs(v) <= 1e-3 * scale; };
    // Along a row: (m0, m1); down a column (the first row is at the unit square's top): -(m2, m3).
    const double ax = m[0], ay = m[1], dx = -m[2], dy = -m[3];
    using T = imaging::JpegTurn;
    T turn;
    if (zero(ay) && zero(dx) && !zero(ax) && !zero(dy)) {
        turn =
            ax > 0 ? (dy > 0 ? T::None : T::FlipTopBottom) : (dy > 0 ? T::FlipLeftRight : T::Half);
    } else if (zero(ax) && zero(dy) && !zero(ay) && !zero(dx)) {
        // Rows run down the page: a quarter turn, or a transposition when mirrored as well.
        turn = ay > 0 ? (dx < 0 ? T::Clockwise : T::Transpose)
                      : (dx > 0 ? T::Anticlockwise : T::Transverse);
    } else {
        return std::nullopt;
    }
    const double xs[] = {m[4], m[4] + m[0], m[4] + m[2], m[4] + m[0] + m[2]};
    const double ys[] = {m[5], m[5] + m[1], m[5] + m[3], m[5] + m[1] + m[3]};
    Placement p{{*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
                 *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4)},
                turn};
    return p;
}

int roundDpi(int pixels, double points) {
    return int(std::lround(pixels * 72.0 / points));
}

// Decoded pixels turned as they show on the page (quarter turns; mirrored ones are drawn), with
// their resolution there: into `bilevel` for a black-and-white image, else `colours`.
DirectImage takePixels(const imaging::Image& pixels, const Placement& placement, bool bilevel) {
    using T = imaging::JpegTurn;
    static const std::pair<T, int> kTurns[] = {
        {T::None, 0}, {T::Clockwise, 90}, {T::Half, 180}, {T::Anticlockwise, 270}};
    const auto turn = std::find_if(std::begin(kTurns), std::end(kTurns),
                                   [&](const auto& t) { return t.first == placement.turn; });
    if (turn == std::end(kTurns))
        return drawn("its image is mirrored");
    DirectImage d;
    imaging::Image shown = turn->second ? imaging::rotate(pixels, turn->second) : pixels;
    d.width = shown.width();
    d.height = shown.height();
    d.components = bilevel ? 1 : 3;
    d.dpiX = roundDpi(d.width, placement.box[2] - placement.box[0]);
    d.dpiY = roundDpi(d.height, placement.box[3] - placement.box[1]);
    if (d.dpiX < 1 || d.dpiY < 1 || d.dpiX > 65535 || d.dpiY > 65535)
        return drawn("its image's resolution is out of range");
    shown.setDpi(d.dpiX, d.dpiY);
    (bilevel ? d.bilevel : d.colours) = std::move(shown);
    d.turn = placement.turn;
    d.taken = true;
    return d;
}

DirectImage decide(ProbeDevice& probe, bool* needsColours);

} // namespace

DirectImage probePage(PDFDoc& doc, int n, bool useMediaBox, const std::function<bool()>& abort) {
    ProbeDevice probe;
    // The whole page is run, even once it is ruled out, for the resolution of its images.
    std::function<bool()> ask = abort;
    doc.displayPage(&probe, n, 72, 72, 0, useMediaBox, false, false, ask ? &askAbort : nullptr,
                    ask ? &ask : nullptr);
    bool needsColours = false;
    DirectImage d = decide(probe, &needsColours);
    if (needsColours) {
        // The page is that one image: read it again, its pixels decoded this time.
        ProbeDevice again;
        again.decodeColours = true;
        doc.displayPage(&again, n, 72, 72, 0, useMediaBox, false, false, ask ? &askAbort : nullptr,
                        ask ? &ask : nullptr);
        d = decide(again, nullptr);
    }
    d.highestDpi = probe.highestDpi;
    return d;
}

namespace {

DirectImage decide(ProbeDevice& probe, bool* needsColours) {
    if (!probe.why.empty())
        return drawn("it has " + probe.why);
    if (!probe.image)
        return drawn("it has no image");
    const SeenImage& im = *probe.image;

    // Where the image lies, in points from the page's top-left corner, y down, and which way
    // its columns (along its rows) and rows (down its columns) run there.
    const auto placement = placementOf(im.ctm);
    if (!placement)
        return drawn("its image is not upright or turned by quarter turns");
    const auto [x0, y0, x1, y1] = placement->box;
    if (x0 < -kSlack || y0 < -kSlack || x1 > probe.pageWidth + kSlack ||
        y1 > probe.pageHeight + kSlack)
        return drawn("its image reaches over the page's edge");
    if (!near(x0 + x1, probe.pageWidth) || !near(y0 + y1, probe.pageHeight))
        return drawn("its image is not in the middle of the page");
    if (x0 < im.clip[0] - kSlack || y0 < im.clip[1] - kSlack || x1 > im.clip[2] + kSlack ||
        y1 > im.clip[3] + kSlack)
        return drawn("its image is cut off");

    if (blackAndWhite(im)) {
        if (!im.pixels)
            return drawn("its black-and-white image cannot be decoded or is too large");
        return takePixels(*im.pixels, *placement, true);
    }
    if (im.kind != strDCT) {
        if (double(im.width) * im.height > kMaxDecodedPixels)
            return drawn("its image is too large to take");
        if (!probe.decodeColours) {
            if (needsColours)
                *needsColours = true;
            return drawn("its image is to be decoded");
        }
        if (!im.colours)
            return drawn("its image cannot be decoded");
        return takePixels(*im.colours, *placement, false);
    }
    if (!im.raw)
        return drawn("its JPEG stream cannot be read");
    if (im.colorTransformParam)
        return drawn("its JPEG has a colour transform parameter");
    const bool deviceSpace = im.mode == csDeviceGray || im.mode == csDeviceRGB ||
                             im.mode == csDeviceCMYK || im.mode == csICCBased;
    if (!deviceSpace || im.bits != 8 ||
        (im.colorComps != 1 && im.colorComps != 3 && im.colorComps != 4))
        return drawn("its JPEG's colours are not grey, RGB or CMYK");
    const auto jpeg = imaging::readJpegMarkers(*im.raw);
    if (!jpeg)
        return drawn("its JPEG stream is damaged");
    if (jpeg->width != im.width || jpeg->height != im.height || jpeg->components != im.colorComps ||
        jpeg->precision != 8)
        return drawn("its JPEG does not match the image's description");
    if (double(im.width) * im.height > kMaxTakenPixels)
        return drawn("its image is too large to take");
    if (!plainDecode(im, *jpeg))
        return drawn("its image has a decode array");

    DirectImage d;
    const bool across = placement->quarter();
    d.width = across ? im.height : im.width;
    d.height = across ? im.width : im.height;
    d.components = im.colorComps;
    d.dpiX = int(std::lround(d.width * 72.0 / (x1 - x0)));
    d.dpiY = int(std::lround(d.height * 72.0 / (y1 - y0)));
    d.turn = placement->turn;
    if (placement->turn == imaging::JpegTurn::None) {
        d.jpeg = std::move(*probe.image->raw);
    } else {
        auto turned = imaging::turnJpeg(*im.raw, placement->turn);
        if (!turned)
            return drawn("its image is turned, and its size does not allow a lossless turn");
        d.jpeg = std::move(*turned);
    }
    if (!imaging::setJfifDensity(d.jpeg, d.dpiX, d.dpiY))
        return drawn("its JPEG cannot record a resolution of " + std::to_string(d.dpiX) + " dpi");
    d.taken = true;
    return d;
}

} // namespace

} // namespace qbx::pdfimport

#include "quillbox/ocr/PageGeometry.h"

#include "quillbox/ocr/OcrLanguages.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace qbx::ocr {

namespace {

struct PixFree {
    void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixFree>;

// Leptonica's one-bit pictures hold ink as 1, in 32-bit words with the leftmost pixel in the
// word's top bit; ours hold palette indices in bytes. Bits past the width are cleared, as
// Leptonica's counting operations expect.
PixPtr toPix(const imaging::Image& bilevel) {
    if (bilevel.format() != imaging::PixelFormat::Bits1)
        throw imaging::ImageError("A page's orientation and skew are judged on a one-bit picture");
    const int w = bilevel.width(), h = bilevel.height();
    PixPtr pix(pixCreate(w, h, 1));
    if (!pix)
        throw imaging::ImageError("Not enough memory for a " + std::to_string(w) + " x " +
                                  std::to_string(h) + " picture");
    const int dpi = bilevel.dpi() > 0 ? bilevel.dpi() : 200;
    pixSetResolution(pix.get(), dpi, bilevel.dpiY() > 0 ? bilevel.dpiY() : dpi);
    const auto& pal = bilevel.palette();
    const auto lum = [](imaging::Rgb p) { return int(p.r) + int(p.g) + int(p.b); };
    // Index 0 the darker entry: ink is 0 here and 1 there.
    const std::uint8_t flip = pal.size() == 2 && lum(pal[0]) < lum(pal[1]) ? 0xFF : 0x00;
    const int wpl = pixGetWpl(pix.get());
    const std::size_t bytes = std::size_t(w + 7) / 8;
    const int tailBits = w % 32;
    const std::uint32_t tailMask = tailBits ? ~std::uint32_t(0) << (32 - tailBits) : 0;
    l_uint32* data = pixGetData(pix.get());
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* src = bilevel.row(y);
        l_uint32* dst = data + std::size_t(y) * std::size_t(wpl);
        for (int i = 0; i < wpl; ++i) {
            std::uint32_t word = 0;
            for (int k = 0; k < 4; ++k) {
                const std::size_t at = std::size_t(i) * 4 + std::size_t(k);
                const std::uint8_t b = at < bytes ? std::uint8_t(src[at] ^ flip) : 0;
                word |= std::uint32_t(b) << (24 - 8 * k);
            }
            dst[i] = word;
        }
        if (tailMask)
            dst[wpl - 1] &= tailMask;
    }
    return pix;
}

imaging::Image fromPix(Pix* pix) {
    const int w = pixGetWidth(pix), h = pixGetHeight(pix), wpl = pixGetWpl(pix);
    imaging::Image out(w, h, imaging::PixelFormat::Bits1); // palette {black, white}
    const std::size_t bytes = std::size_t(w + 7) / 8;
    const l_uint32* data = pixGetData(pix);
    for (int y = 0; y < h; ++y) {
        const l_uint32* src = data + std::size_t(y) * std::size_t(wpl);
        std::uint8_t* dst = out.row(y);
        for (std::size_t at = 0; at < bytes; ++at)
            dst[at] = std::uint8_t(~(src[at / 4] >> (24 - 8 * (at % 4))));
    }
    return out;
}

// Leptonica's orientation and skew are tuned for 150 to 300 dots per inch: finer pages are
// halved first (a pixel set where any of the four was).
PixPtr atWorkingResolution(PixPtr pix) {
    while (pixGetXRes(pix.get()) > 300 && pixGetWidth(pix.get()) > 64 &&
           pixGetHeight(pix.get()) > 64) {
        PixPtr half(pixReduceRankBinary2(pix.get(), 1, nullptr));
        if (!half)
            break;
        pixSetResolution(half.get(), pixGetXRes(pix.get()) / 2, pixGetYRes(pix.get()) / 2);
        pix = std::move(half);
    }
    return pix;
}

void quietLeptonica() {
    // Its warnings ("no text found") go to stderr; an unclear page shows in the result instead.
    static const bool once = (setMsgSeverity(L_SEVERITY_ERROR), true);
    (void)once;
}

// One engine a thread with the orientation data loaded, kept for the next page.
tesseract::TessBaseAPI* osdEngine() {
    struct Engine {
        tesseract::TessBaseAPI api;
        bool ready = false;
        Engine() {
            const std::string folder = tessdataFolder();
            ready = api.Init(folder.c_str(), "osd", tesseract::OEM_DEFAULT) == 0;
            if (ready) {
                api.SetVariable("debug_file", "/dev/null");
                api.SetPageSegMode(tesseract::PSM_OSD_ONLY);
            }
        }
        ~Engine() { api.End(); }
    };
    if (!orientationDataInstalled())
        return nullptr;
    thread_local std::unique_ptr<Engine> engine;
    if (!engine)
        engine = std::make_unique<Engine>();
    return engine->ready ? &engine->api : nullptr;
}

Orientation byTesseract(Pix* pix) {
    tesseract::TessBaseAPI* api = osdEngine();
    if (!api)
        return {};
    api->SetImage(pix);
    api->SetSourceResolution(pixGetXRes(pix) >= 30 ? pixGetXRes(pix) : 200);
    int degrees = 0;
    float confidence = 0, scriptConfidence = 0;
    const char* script = nullptr;
    const bool found =
        api->DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence);
    api->Clear();
    if (!found || confidence < kOsdMinConfidence || degrees % 90 != 0)
        return {};
    // Tesseract gives the turn that puts the page upright, counter-clockwise.
    return {((degrees % 360) + 360) % 360, true, "tesseract"};
}

} // namespace

bool orientationDataInstalled() {
    std::error_code ec;
    return std::filesystem::is_regular_file(tessdataFolder() + "/osd.traineddata", ec);
}

Orientation checkOrientation(const imaging::Image& bilevel) {
    quietLeptonica();
    PixPtr pix = atWorkingResolution(toPix(bilevel));
    l_float32 up = 0, left = 0;
    if (pixOrientDetect(pix.get(), &up, &left, kOrientMinCount, 0) == 0) {
        l_int32 orient = L_TEXT_ORIENT_UNKNOWN;
        makeOrientDecision(up, left, l_float32(kOrientMinConfidence), l_float32(kOrientMinRatio),
                           &orient, 0);
        switch (orient) {
        case L_TEXT_ORIENT_UP:
            return {0, true, "leptonica"};
        case L_TEXT_ORIENT_LEFT: // the tops of the letters point left
            return {270, true, "leptonica"};
        case L_TEXT_ORIENT_DOWN:
            return {180, true, "leptonica"};
        case L_TEXT_ORIENT_RIGHT:
            return {90, true, "leptonica"};
        default:
            break;
        }
    }
    return byTesseract(pix.get());
}

Orientation osdOrientation(const imaging::Image& bilevel) {
    quietLeptonica();
    PixPtr pix = atWorkingResolution(toPix(bilevel));
    return byTesseract(pix.get());
}

Skew measureSkew(const imaging::Image& bilevel) {
    quietLeptonica();
    PixPtr pix = atWorkingResolution(toPix(bilevel));
    l_float32 angle = 0, confidence = 0;
    // Leptonica's own defaults: a sweep at a quarter size in 1 degree steps, then a search at
    // half size down to 0.01 degrees.
    if (pixFindSkewSweepAndSearch(pix.get(), &angle, &confidence, 4, 2, l_float32(kSkewRange), 1.0f,
                                  0.01f) != 0)
        return {};
    // Below this confidence Leptonica's own deskew leaves the page as it is.
    if (confidence < 3.0f || !std::isfinite(angle) || std::abs(angle) > kSkewRange)
        return {};
    return {double(angle), true};
}

imaging::Image straighten(const imaging::Image& bilevel, double degrees) {
    quietLeptonica();
    PixPtr pix = toPix(bilevel);
    PixPtr turned(pixRotate(pix.get(), l_float32(degrees * M_PI / 180.0), L_ROTATE_SHEAR,
                            L_BRING_IN_WHITE, 0, 0));
    if (!turned)
        throw imaging::ImageError("The page could not be turned");
    imaging::Image out = fromPix(turned.get());
    out.setDpi(bilevel.dpi(), bilevel.dpiY());
    return out;
}

} // namespace qbx::ocr

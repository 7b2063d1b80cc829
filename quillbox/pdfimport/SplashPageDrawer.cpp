#include "quillbox/pdfimport/SplashPageDrawer.h"

// Poppler's own (not the Qt wrapper's) classes; kept to this file, since their names (Page,
// Object, error ...) are global.
#include <PDFDoc.h>
#include <SplashOutputDev.h>
#include <goo/GooString.h>
#include <splash/SplashBitmap.h>

#include <cmath>
#include <utility>

namespace qbx::pdfimport {

namespace {
SplashColor whitePaper = {255, 255, 255, 255};
}

struct SplashPageDrawer::State {
    PDFDoc doc;
    SplashOutputDev out{splashModeRGB8, 4, false, whitePaper, true, splashThinLineDefault};

    State(const std::string& path, std::optional<GooString> owner, std::optional<GooString> user)
        : doc(std::make_unique<GooString>(path), owner, user) {
        out.setFontAntialias(true);
        out.setVectorAntialias(true);
        out.setFreeTypeHinting(false, false);
        if (doc.isOk())
            out.startDoc(&doc);
    }
};

SplashPageDrawer::SplashPageDrawer(const std::string& path, const std::string& password,
                                   bool asOwner, const std::string& otherHalf) {
    std::optional<GooString> owner, user;
    if (!password.empty()) {
        owner.emplace(asOwner ? password : otherHalf);
        user.emplace(asOwner ? otherHalf : password);
    }
    state_ = std::make_unique<State>(path, std::move(owner), std::move(user));
}

SplashPageDrawer::~SplashPageDrawer() = default;

bool SplashPageDrawer::opened() const { return state_->doc.isOk(); }

namespace {

// The drawing's question "stop now?", with a note of a yes.
struct AbortCheck {
    const std::function<bool()>* abort;
    bool fired = false;
};

bool checkAbort(void* data) {
    auto* check = static_cast<AbortCheck*>(data);
    if (!check->fired && (*check->abort)())
        check->fired = true;
    return check->fired;
}

// Whether the media box is drawn instead of the crop box: when nothing of the crop box lies on
// the media box, Poppler leaves it without area.
bool drawsMediaBox(PDFDoc& doc, int n) {
    return !(doc.getPageCropWidth(n) > 0 && doc.getPageCropHeight(n) > 0);
}

} // namespace

std::optional<std::pair<double, double>> SplashPageDrawer::pageSize(int n) {
    if (!opened() || n < 1 || n > state_->doc.getNumPages() || !state_->doc.getPage(n))
        return std::nullopt;
    PDFDoc& doc = state_->doc;
    if (drawsMediaBox(doc, n))
        return std::pair{doc.getPageMediaWidth(n), doc.getPageMediaHeight(n)};
    return std::pair{doc.getPageCropWidth(n), doc.getPageCropHeight(n)};
}

DirectImage SplashPageDrawer::probe(int n, const std::function<bool()>& abort) {
    if (!pageSize(n)) {
        DirectImage none;
        none.why = "it cannot be read";
        return none;
    }
    return probePage(state_->doc, n, drawsMediaBox(state_->doc, n), abort);
}

SplashPageDrawer::Result SplashPageDrawer::draw(int n, int dpi,
                                                const std::function<bool()>& abort) {
    const auto size = pageSize(n);
    if (!size)
        return {};
    AbortCheck check{&abort};
    if (abort && checkAbort(&check))
        return {Drawn::Aborted, std::nullopt};
    PDFDoc& doc = state_->doc;
    const bool mediaBox = drawsMediaBox(doc, n);
    // pdftoppm's own arithmetic, so that the pixel sizes agree to the last pixel: the box at
    // the resolution, turned with the page, each side rounded up.
    const double resolution = dpi;
    double w = size->first * (resolution / 72.0);
    double h = size->second * (resolution / 72.0);
    if (const int rotate = doc.getPageRotate(n); rotate == 90 || rotate == 270)
        std::swap(w, h);
    doc.displayPageSlice(&state_->out, n, resolution, resolution, 0, mediaBox, false, false, 0, 0,
                         int(std::ceil(w)), int(std::ceil(h)), abort ? &checkAbort : nullptr,
                         abort ? &check : nullptr);
    if (check.fired)
        return {Drawn::Aborted, std::nullopt};
    SplashBitmap* bitmap = state_->out.getBitmap();
    if (!bitmap || bitmap->getMode() != splashModeRGB8 || bitmap->getWidth() < 1 ||
        bitmap->getHeight() < 1 || !bitmap->getDataPtr())
        return {};
    return {Drawn::Done,
            imaging::PixelRows{bitmap->getDataPtr(), static_cast<std::size_t>(bitmap->getRowSize()),
                               bitmap->getWidth(), bitmap->getHeight(), imaging::PixelOrder::Rgb,
                               dpi, dpi}};
}

} // namespace qbx::pdfimport

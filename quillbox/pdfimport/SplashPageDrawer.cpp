#include "quillbox/pdfimport/SplashPageDrawer.h"

// Poppler's own (not the Qt wrapper's) classes; kept to this file, since their names (Page,
// Object, error ...) are global.
#include <PDFDoc.h>
#include <SplashOutputDev.h>
#include <goo/GooString.h>
#include <splash/SplashBitmap.h>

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

std::optional<std::pair<double, double>> SplashPageDrawer::pageSize(int n) {
    if (!opened() || n < 1 || n > state_->doc.getNumPages() || !state_->doc.getPage(n))
        return std::nullopt;
    return std::pair{state_->doc.getPageCropWidth(n), state_->doc.getPageCropHeight(n)};
}

std::optional<imaging::PixelRows> SplashPageDrawer::draw(int n, int dpi) {
    if (!pageSize(n))
        return std::nullopt;
    state_->doc.displayPageSlice(&state_->out, n, dpi, dpi, 0, false, true, false, -1, -1, -1,
                                 -1);
    SplashBitmap* bitmap = state_->out.getBitmap();
    if (!bitmap || bitmap->getMode() != splashModeRGB8 || bitmap->getWidth() < 1 ||
        bitmap->getHeight() < 1 || !bitmap->getDataPtr())
        return std::nullopt;
    return imaging::PixelRows{bitmap->getDataPtr(),
                              static_cast<std::size_t>(bitmap->getRowSize()),
                              bitmap->getWidth(),
                              bitmap->getHeight(),
                              imaging::PixelOrder::Rgb,
                              dpi,
                              dpi};
}

} // namespace qbx::pdfimport

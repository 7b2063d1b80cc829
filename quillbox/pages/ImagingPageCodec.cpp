/*
 * Binds the PageCodec interface to the imaging library. load and the codec's own loadFitted decode
 * a page's size, resolution and thumbnail; rotate and makeTwin rewrite the page's files on disk;
 * forget drops the shared thumbnail cache's entry. The base class's loadFitted, defined below,
 * instead shrinks what load returns into the box. imagingPageCodec hands out one function-local
 * instance.
 */
#include "quillbox/imaging/Dither.h"
#include "quillbox/imaging/JpegFile.h"
#include "quillbox/imaging/PageImage.h"
#include "quillbox/imaging/ThumbnailCache.h"
#include "quillbox/imaging/TiffFile.h"
#include "quillbox/imaging/Transform.h"
#include "quillbox/pages/PageCodec.h"

namespace qbx::pages {

namespace {

class ImagingPageCodec final : public PageCodec {
public:
    Loaded load(const std::string& jpegPath) override {
        imaging::PageThumbnail t = imaging::LoadPageThumbnail(jpegPath);
        Loaded l;
        l.width = t.width;
        l.height = t.height;
        l.dpi = t.dpi;
        // The decoded picture is moved into a shared const image, so the page store and the
        // gallery can hold the same thumbnail.
        l.thumbnail = std::make_shared<const imaging::Image>(std::move(t.picture));
        return l;
    }

    Loaded loadFitted(const std::string& jpegPath, Box box) override {
        imaging::PageThumbnail t = imaging::LoadFittedThumbnail(jpegPath, box.width, box.height, box.scale);
        Loaded l;
        l.width = t.width;
        l.height = t.height;
        l.dpi = t.dpi;
        l.thumbnail = std::make_shared<const imaging::Image>(std::move(t.picture));
        return l;
    }

    // True lets callers such as the page store's loader run loadFitted for different pages on
    // several threads at once.
    bool loadsConcurrently() const override { return true; }

    void rotate(const std::string& jpegPath, const std::string& tifPath, int angle) override {
        imaging::RotatePageFiles(jpegPath, tifPath, angle);
    }

    void makeTwin(const std::string& jpegPath, const std::string& tifPath) override {
        // As ConvertImageFile from ".jpg" to ".tif", for a target of any name.
        imaging::writeTiffG4(imaging::ditherFloydSteinberg(imaging::readJpeg(jpegPath)), tifPath);
    }

    void forget(const std::string& jpegPath) override {
        imaging::ThumbnailCache::shared().forget(jpegPath);
    }
};

} // namespace

// The fallback for codecs that cannot decode to a size: it takes load's quarter-size thumbnail and
// shrinks it into the box.
PageCodec::Loaded PageCodec::loadFitted(const std::string& jpegPath, Box box) {
    Loaded l = load(jpegPath);
    // An empty box, or no thumbnail to shrink, returns load's result unchanged.
    if (box.empty() || !l.thumbnail || l.thumbnail->empty())
        return l;
    // The full size is taken as four times the thumbnail's: a 600x800 thumbnail is fitted as if
    // the picture were 2400x3200.
    const imaging::Size want =
        imaging::thumbnailSizeIn(box.width, box.height, l.thumbnail->width() * 4,
                                 l.thumbnail->height() * 4, box.scale);
    if (want.width != l.thumbnail->width() || want.height != l.thumbnail->height())
        l.thumbnail = std::make_shared<const imaging::Image>(
            imaging::shrinkTo(*l.thumbnail, want.width, want.height));
    return l;
}

PageCodec& imagingPageCodec() {
    // Built on first call; the same object is returned on every call after that.
    static ImagingPageCodec codec;
    return codec;
}

} // namespace qbx::pages

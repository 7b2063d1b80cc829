#pragma once

#include <memory>
#include <string>

namespace qbx::imaging {
class Image;
}

namespace qbx::pages {

// The picture work the page store needs, behind a seam so the store's file logic runs and is
// tested without decoding, and so the gallery can share one decoder. imagingPageCodec() is the
// real one (libjpeg-turbo quarter-scale DCT decode, JPEG and Group 4 TIFF rewrite).
class PageCodec {
public:
    struct Loaded {
        int width = 0; // full picture, pixels
        int height = 0;
        int dpi = 0; // horizontal resolution, 0 when none is recorded
        std::shared_ptr<const imaging::Image> thumbnail; // (width div 4) x (height div 4)
    };

    // The picture area of a gallery tile, and the device pixels per pixel it is drawn at;
    // empty: no limit.
    struct Box {
        int width = 0;
        int height = 0;
        double scale = 1.0;
        bool empty() const { return width <= 0 || height <= 0; }
        bool operator==(const Box&) const = default;
    };

    virtual ~PageCodec() = default;
    // Reads a page JPEG's size, resolution and quarter-size thumbnail. Throws (naming the file)
    // when it cannot be decoded.
    virtual Loaded load(const std::string& jpegPath) = 0;
    // The same with the thumbnail fitted into `box` (imaging::thumbnailSizeIn), so that a
    // thousand pages do not keep a thousand quarter-size pictures. This one shrinks what load
    // gives; the real codec decodes no more than it needs.
    virtual Loaded loadFitted(const std::string& jpegPath, Box box);
    // Whether loadFitted may run on several threads at once (for different pages).
    virtual bool loadsConcurrently() const { return false; }
    // Rotates the page JPEG clockwise by 90, 180 or 270 degrees under the same name, and the same
    // for `tifPath` (one-bit Group 4) when that file exists. The real codec turns the JPEG's
    // blocks without decoding them whenever the picture's size allows it (RotatePageFiles).
    virtual void rotate(const std::string& jpegPath, const std::string& tifPath, int angle) = 0;
    // Makes a page's missing black-and-white twin again from its colour file (one-bit Group 4,
    // no enhancement), written at `tifPath` whatever its name (a temporary one while twins are
    // made in the background). Throws (naming the file) when it cannot. May run on several
    // threads at once, for different pages, and beside load.
    virtual void makeTwin(const std::string& jpegPath, const std::string& tifPath) = 0;
    // A page JPEG is about to be removed for good: drop whatever is kept about it elsewhere.
    virtual void forget(const std::string& jpegPath) { (void)jpegPath; }
};

// The codec over quillbox/imaging. One shared instance; stateless.
PageCodec& imagingPageCodec();

} // namespace qbx::pages

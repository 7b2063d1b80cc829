#pragma once
// The page store's window side and picture work for commands that work on a page folder.

#include "quillbox/imaging/JpegFile.h"
#include "quillbox/pages/PageCodec.h"
#include "quillbox/pages/PageHost.h"

#include <string>

namespace qbx::cli {

// The window's side of the page store, on a terminal: the final status line is kept, progress
// is not.
class ConsoleHost : public pages::SilentPageHost {
public:
    std::string lastStatus;
    void showStatus(const std::string& text, bool autoClear) override {
        if (autoClear)
            lastStatus = text;
    }
};

// The page store's picture work without thumbnails: nothing here shows them, and decoding
// and keeping one per page would cost time and memory that grow with the document.
class HeaderOnlyCodec : public pages::PageCodec {
public:
    Loaded load(const std::string& jpegPath) override {
        const imaging::JpegInfo info = imaging::readJpegInfo(jpegPath);
        return {info.width, info.height, info.dpi, nullptr};
    }
    void rotate(const std::string& jpg, const std::string& tif, int angle) override {
        pages::imagingPageCodec().rotate(jpg, tif, angle);
    }
    void makeTwin(const std::string& jpg, const std::string& tif) override {
        pages::imagingPageCodec().makeTwin(jpg, tif);
    }
};

} // namespace qbx::cli

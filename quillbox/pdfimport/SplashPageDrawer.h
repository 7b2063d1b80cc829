#pragma once

#include "quillbox/imaging/Image.h"
#include "quillbox/pdfimport/PageProbe.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qbx::pdfimport {

// Draws the pages of one PDF file with Poppler's Splash output device, kept from page to page,
// the way Poppler's own pdftoppm does: the fonts stay loaded, the glyphs drawn once stay in the
// cache and the page bitmap is reused. (The Qt wrapper sets up a new device, with empty font and
// glyph caches, for every page, and draws into four-byte pixels, which is slower for pictures.)
// Needs a Poppler::Document to be open in the process while it lives (that sets up Poppler's
// global parameters). One object per thread.
class SplashPageDrawer {
public:
    // Opens `path` again, with `password` as the owner password (asOwner) or the user password
    // when one is given; `otherHalf` goes in the other slot. Check opened() afterwards.
    SplashPageDrawer(const std::string& path, const std::string& password, bool asOwner,
                     const std::string& otherHalf);
    ~SplashPageDrawer();
    SplashPageDrawer(const SplashPageDrawer&) = delete;
    SplashPageDrawer& operator=(const SplashPageDrawer&) = delete;

    bool opened() const;
    // The size in points of what draw() draws of page n (from 1), nullopt when there is no such
    // page: its crop box, which Poppler has cut down to the media box, or the whole media box
    // when nothing of the crop box lies on it (pdftoppm draws the media box then too).
    std::optional<std::pair<double, double>> pageSize(int n);

    enum class Drawn { Done, Failed, Aborted };
    struct Result {
        Drawn drawn = Drawn::Failed;
        std::optional<imaging::PixelRows> rows; // with Done
    };
    // Draws page n (from 1) at `dpi`, RGB, as pdftoppm draws it: the same box (pageSize), the
    // same pixel size (the box's size at `dpi`, rounded up) and the same pixels. The rows stay
    // valid until the next draw. `abort` is asked every few drawing operations; once it says
    // yes the drawing stops and nothing is returned (Aborted).
    Result draw(int n, int dpi, const std::function<bool()>& abort = {});

    // Whether page n is one picture that can be taken as it is (probePage).
    DirectImage probe(int n, const std::function<bool()>& abort = {});

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace qbx::pdfimport

#pragma once

#include <string>

namespace qbx::pages {

// What the page store needs from the window while it works. The main window implements it;
// tests record the calls. All calls come on the user-interface thread, from inside the store's
// operations.
//
// Tiles never move: tile i always shows page i of PageStore::pages(). Moving and deleting pages
// moves the *contents* between positions, and the store then says which tiles to refresh.
class PageHost {
public:
    virtual ~PageHost() = default;

    // The status line; `autoClear`: the text disappears 2 seconds later. Lets pending events run.
    virtual void showStatus(const std::string& text, bool autoClear) = 0;
    // The page-count label ("12 pages").
    virtual void setPageCountText(const std::string& text) = 0;
    // Let pending window events run, so the window repaints during long work.
    virtual void processEvents() = 0;
    // Enables or disables the window's commands (and refreshes the page-count label).
    virtual void enableStuff(bool enable) = 0;
    // Enables or disables the gallery itself (while a page is being deleted).
    virtual void setGalleryEnabled(bool enable) = 0;

    // A tile was appended at `index` (the new last page): build it from page `index` and scroll
    // it into view.
    virtual void tileAdded(int index) = 0;
    // Page `index` changed (file, tick, title, thumbnail or image fields): refresh tile `index`.
    virtual void tileChanged(int index) = 0;
    // The last tile's page is gone: hide and remove the last tile.
    virtual void lastTileRemoved() = 0;
    // Every page is gone: remove every tile.
    virtual void allTilesRemoved() = 0;

    // The delete animation of tile `index`: slide it down out of sight (while its top is less
    // than its height + 60 pixels, move it down by its height div 50, at least one pixel, and let
    // pending events run). slideBackTile puts it back at its place once its contents changed.
    virtual void slideOutTile(int index) = 0;
    virtual void slideBackTile(int index) = 0;

    // Refresh the options dialog's next-file label (pages were deleted).
    virtual void refreshNextFileLabel() = 0;
};

// A page store's host where nothing is shown (command line, tools, tests): every call does
// nothing; override the few that matter.
class SilentPageHost : public PageHost {
public:
    void showStatus(const std::string&, bool) override {}
    void setPageCountText(const std::string&) override {}
    void processEvents() override {}
    void enableStuff(bool) override {}
    void setGalleryEnabled(bool) override {}
    void tileAdded(int) override {}
    void tileChanged(int) override {}
    void lastTileRemoved() override {}
    void allTilesRemoved() override {}
    void slideOutTile(int) override {}
    void slideBackTile(int) override {}
    void refreshNextFileLabel() override {}
};

} // namespace qbx::pages

#pragma once

#include <string>

namespace qbx::pages {

// What the page store needs from the window while it works. The main window implements it;
// tests record the calls. All calls come on the user-interface thread, from inside the store's
// operations. The page calls say what happened to the list, after it happened; a host that
// shows the pages follows them.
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

    // Page `index` is new (the pages from there on moved one place up).
    virtual void pageAdded(int index) = 0;
    // Page `index` changed (file, tick, title, mark, thumbnail or image fields).
    virtual void pageChanged(int index) = 0;
    // The page at `index` is gone (the pages after it moved one place down).
    virtual void pageRemoved(int index) = 0;
    // The `n` pages that stood at `from` now stand at `to` (the first of them); the pages
    // between moved to make room.
    virtual void pagesMoved(int from, int n, int to) = 0;
    // Every page is gone.
    virtual void allPagesRemoved() = 0;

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
    void pageAdded(int) override {}
    void pageChanged(int) override {}
    void pageRemoved(int) override {}
    void pagesMoved(int, int, int) override {}
    void allPagesRemoved() override {}
    void refreshNextFileLabel() override {}
};

} // namespace qbx::pages

#pragma once

#include "quillbox/common/Prompts.h"
#include "quillbox/common/Trash.h"
#include "quillbox/pages/PageCodec.h"
#include "quillbox/pages/PageHost.h"
#include "quillbox/pages/PageMark.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qbx::pages {

class TwinMaker;

// One page: its JPEG in the working folder and what the gallery shows of it.
struct Page {
    bool selected = true; // ticked: goes into the PDF
    std::string title;    // bookmark text; "" is a real (empty) title
    std::string fileName; // full path of the page JPEG
    int imageWidth = 0;   // of the JPEG, pixels
    int imageHeight = 0;
    int imageDpi = 0; // horizontal, rounded; 0 when the file records none
    // Bits24, the size the page's tile draws (PageStore::thumbnail); shared, since moving pages
    // copies thumbnails. May be empty: pictures of pages far from view are dropped.
    std::shared_ptr<const imaging::Image> thumbnail;
    PageMark mark; // what the feed check noticed; moves with the page
    // Degrees clockwise that straighten the page (the Deskew setting), kept in pages.ini beside
    // the marks and moving with the page like them; 0: none measured, or straight.
    double skew = 0;
};

// "img" + number with at least four digits ("img0001.jpg", "img12345.jpg").
std::string pageFileName(int number);
// The same name with the extension replaced ("x/img0001.jpg" -> "x/img0001.tif").
std::string withExtension(const std::string& path, const std::string& extension);

// The number for a new page in `folder`: one more than the largest number of any page file
// there ("img" + n + ".jpg", its ".tif", ".jp1", ".ti1", each also set aside with ".old"), so a
// new page always sorts after the existing ones; 1 in a folder without any.
int nextPageNumber(const std::string& folder);

// Writes a new page under the next free number of `folder` (with trailing '/') and returns the
// full path of its colour file. `write` writes the page's files for the path it is given and
// must not replace an existing colour file (imaging::Existing::Keep), so that two writers never
// overwrite each other's pages: a number taken meanwhile is skipped and the next one tried.
std::string writeNewPage(const std::string& folder,
                         const std::function<void(const std::string& colourPath)>& write);

// The page store: the ordered page list and the page files of the working folder, with titles
// in "pages.ini" (section "Pages", key = file name without folder). Deleted pages' files are
// set aside with ".old" appended until PurgeDeletedPages at the next start, which moves them to
// the desktop Trash under their names without ".old", each page beside its twins, so Restore
// brings back a page the gallery reads. Where no Trash can be had for the working folder they
// are erased instead, and the status line says so ("No Trash for <folder>: deleted pages were
// erased"); a file that can be neither moved nor erased stays where it is. An older set-aside
// file in the way of a new one goes to the Trash the same way at once; no file is replaced.
//
// Runs on the user-interface thread only. Window work goes through PageHost; questions and
// messages through Prompts. Errors are qbx::Error (imaging::ImageError for undecodable
// pictures, naming the file; "Unable to write to <path>" for a pages.ini that cannot be written).
class PageStore {
public:
    // workingFolder: with or without a trailing '/'. confirmDelete tells DeletePage whether to
    // ask first (the ConfirmDel option, e.g. [&] { return options.confirmDel; }); empty: ask.
    // codec: the picture work (imagingPageCodec() in the program).
    PageStore(std::string workingFolder, PageHost& host, Prompts& prompts, PageCodec& codec,
              std::function<bool()> confirmDelete = {});
    // Stops the twins being made (stopTwins).
    ~PageStore();
    PageStore(const PageStore&) = delete;
    PageStore& operator=(const PageStore&) = delete;

    const std::string& workingFolder() const { return folder_; }
    // The Trash deleted pages go to (the user's, from the environment at the time, unless set).
    void setTrash(Trash trash) { trash_ = std::move(trash); }
    std::string titlesPath() const { return folder_ + "pages.ini"; }

    const std::vector<Page>& pages() const { return pages_; }
    int count() const { return static_cast<int>(pages_.size()); }
    const Page& page(int index) const; // throws qbx::Error outside the list

    // Tick and title changes (no file is written; see SaveTitle). A change is shown on the
    // page's gallery entry at once (pageChanged), whoever makes it: the gallery, a menu or the viewer.
    void setSelected(int index, bool selected);
    void setTitle(int index, std::string title);

    // Marks a page (a repeat of another page, a double feed), reports it (pageChanged) and stores
    // it in pages.ini; an empty mark is the same as DismissMark. A pages.ini that cannot be
    // written throws qbx::Error after the page has its mark.
    void setMark(int index, PageMark mark);
    // The user dismissed page `index`'s mark: gone from the page, then from pages.ini (which
    // may throw as for setMark).
    void DismissMark(int index);
    // The position of the page that page `index` repeats, or -1 (no repeat mark, or that page
    // is no longer in the list).
    int repeatedPosition(int index) const;
    // The mark's text for the gallery and the status line (markText); empty for no mark.
    std::string markText(int index) const;

    // Keeps the angle that straightens page `index` (measureSkew) in the list and in pages.ini;
    // 0 removes it. A pages.ini that cannot be written throws qbx::Error after the page has it.
    void setSkew(int index, double degrees);

    // The default title of position `index`: "Page " + (index + 1).
    static std::string defaultTitle(int index);

    // One more than the largest page number in the working folder (nextPageNumber).
    int NextPageNumber() const;
    // Full path of the file for the next new page: folder + pageFileName(NextPageNumber()).
    std::string NextPageFile() const;
    // writeNewPage in the working folder: writes a new page's files, never over another page.
    std::string WriteNewPage(const std::function<void(const std::string& colourPath)>& write) const;

    // Appends a page for a JPEG already written in the working folder: reads its size,
    // resolution, thumbnail and title, then pageAdded. A file that cannot be decoded throws
    // imaging::ImageError and adds nothing.
    void AddPage(const std::string& file);

    // Thumbnails are kept at the size a tile draws them: the quarter-size picture fitted into
    // `box` (device pixels). Until a box is set they are quarter size.
    void setThumbnailBox(PageCodec::Box box);
    PageCodec::Box thumbnailBox() const { return box_; }
    // Page `index`'s thumbnail for the current box: the one kept, else shrunk from a larger one
    // kept, else decoded again (from the thumbnail cache). Pictures of the pages farthest from
    // `index` are then dropped while all of them together take more than the budget. Empty
    // when the file cannot be read any more.
    std::shared_ptr<const imaging::Image> thumbnail(int index);
    // Bytes of thumbnails kept at most (default 64 MB, some thousands of tile-sized pictures).
    void setThumbnailBudget(std::size_t bytes) { budget_ = bytes; }

    // Makes page `index` show `file`; with reload also re-reads thumbnail, image fields and title
    // from disk. Then pageChanged(index).
    void AssignPageFile(int index, const std::string& file, bool reload);

    // Rebuilds the list from the working folder's "*.jpg" files in ascending name order,
    // showing "loading page n..." as it goes and clearing the status line at the end. With a
    // codec that allows it, pages are decoded on every core ahead of the one being appended,
    // while they are still appended in order. A page
    // whose ".tif" twin is missing gets it made again: at once, or, after
    // makeTwinsInBackground, on other threads once every page is in the list. Files that cannot
    // be decoded are left untouched and out of the list, and reported together in one message
    // naming each. The caller disables the commands before and calls enableStuff(true) after.
    void LoadAllPages();

    // Missing twins are made in the background from now on (see TwinMaker): `wake` is called on
    // another thread whenever made twins wait (and when a run starts), and the owner then calls
    // placeTwins() on the user-interface thread soon. threads 0: one a core.
    void makeTwinsInBackground(std::function<void()> wake, unsigned threads = 0);
    struct TwinProgress {
        int done = 0;
        int total = 0;
        bool busy = false;
    };
    // Puts the twins made meanwhile in place. When the run is over, a page that changed under
    // its twin (moved, renumbered) is queued again under its name, and the twins that could not
    // be made are reported together in one message, as LoadAllPages reports them; such a page is
    // left alone.
    TwinProgress placeTwins();
    TwinProgress twinProgress() const;
    // The twins of these page JPEGs exist afterwards, unless one cannot be made: for what reads
    // twins (a black-and-white PDF, the feed check, the viewer). Several pages missing: progress
    // in the status line. Nothing is thrown; a twin that cannot be made is reported as above.
    void ensureTwins(const std::vector<std::string>& jpegs);
    // Stops making twins: the ones being made are finished and put in place, the threads ended.
    void stopTwins();

    // Stores page `index`'s title in pages.ini unless it is its default title; a default title
    // removes a custom title stored for the file before (nothing is written when there is none).
    void SaveTitle(int index);
    // Rewrites pages.ini from all titles and marks; titles beginning with "Page " are default
    // titles and are renumbered to their position (and not stored). The new file replaces the old
    // one in a single rename, so a failed write loses no titles.
    void SaveTitles();

    // Deletes one page after the optional question "Delete this page?". Its files are set aside
    // (".old"); the following pages move up one place and keep their file names. Marks saying
    // other pages repeat this one go with it. A JPEG that
    // cannot be set aside leaves the page, unticked, and shows "Unable to delete file".
    void DeletePage(int index);
    // Sets every page's files aside without asking and empties the list.
    void DeleteAllPages();

    // Moves page `from` to position `to` (the pages between move one place towards `from`) and
    // renames every page file to img<position>.jpg (through temporary img<position>a.jpg names).
    // Renames never replace an existing file; a page whose rename fails keeps its old name.
    void MovePage(int from, int to);
    // The same for the `n` pages from `from` on, which keep their order: afterwards the first of
    // them is at position `to` (added pages go to a place in the gallery this way).
    void MovePages(int from, int n, int to);
    // Puts the pages at `positions` (ascending, no repeats) in a new order among themselves:
    // the i-th of those places gets the page that was at positions[order[i]] (arrangedOrder);
    // the other pages stay. Files are renumbered as by MovePages. Throws qbx::Error, changing
    // nothing, when `order` is not an order of all of them or a position is not a page.
    void ArrangePages(const std::vector<int>& positions, const std::vector<int>& order);
    // Renames every page file to img<position>.jpg where that name is free; then SaveTitles.
    void NormalizeFileNames();

    // Rotates page `index`'s JPEG and its ".tif" twin, if any (a twin still to be made is made
    // first), clockwise by 90, 180 or 270 degrees through the codec, then reloads the page. The
    // real codec turns the JPEG losslessly when its size allows and re-encodes it otherwise.
    void RotatePage(int index, int angle);

    // Moves the set-aside files ("*.jp?.old", "*.ti?.old") of the working folder to the Trash
    // (see the class). Returns what the status line was told when some could not go there
    // ("No Trash for ..."), else "".
    std::string PurgeDeletedPages();
    // Sets every "*.jpg" of the working folder and its ".tif" twin aside without touching the
    // list (deleting the pages at start-up).
    void SetAsidePageFiles();

private:
    Page& at(int index) { return const_cast<Page&>(page(index)); }
    void appendPage(const std::string& file, PageCodec::Loaded loaded);
    void trimThumbnails(int around);
    std::vector<std::string> jpegFiles() const;
    std::string readTitle(const std::string& file, int index) const;
    PageMark readMark(const std::string& file) const;
    double readSkew(const std::string& file) const;
    void refreshRepeatMarks();
    // Files that did not go to the Trash during one operation.
    struct Disposal;
    void setAside(const Page& page) const;
    void clearSetAside(const std::string& jpg, Disposal& gone) const;
    void dispose(const std::vector<std::string>& files, Disposal& gone) const;
    std::string report(const Disposal& gone) const;
    void renumberFiles(const char* suffix);

    std::string folder_;
    PageHost& host_;
    Prompts& prompts_;
    PageCodec& codec_;
    std::function<bool()> confirmDelete_;
    std::optional<Trash> trash_;
    std::unique_ptr<TwinMaker> twins_;
    bool backgroundTwins_ = false;
    void reportProblems(const std::vector<std::string>& problems);
    std::vector<Page> pages_;
    PageCodec::Box box_;
    std::size_t budget_ = std::size_t(64) << 20;
};

} // namespace qbx::pages

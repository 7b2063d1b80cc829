#pragma once

#include <string>
#include <vector>

namespace qbx::pages {

// What the feed check noticed about a scanned page. A mark only flags the page: nothing is
// deleted or changed because of it, and the user dismisses it. Kept in pages.ini beside the
// titles (section "Marks", key = the page file's name), so it survives a restart and follows
// its page when pages move.
struct PageMark {
    bool doubleFeed = false; // longer than its paper: two sheets overlapped
    std::string repeatOf;    // full path of the page this one repeats; empty: none
    bool blank = false;      // nothing on the page but dust, punched holes and edge shadows

    bool empty() const { return !doubleFeed && repeatOf.empty() && !blank; }
    bool operator==(const PageMark&) const = default;
};

// The stored form: "double feed", "blank", "repeat <file name>", or those that apply joined by
// ", " in this order (the file name last, as it may hold anything).
std::string markValue(const PageMark& mark);
// A stored value read back; `folder` (with trailing '/') makes the repeated file a full path.
// Text it does not know reads as no mark.
PageMark parseMarkValue(const std::string& value, const std::string& folder);

// The text shown on the tile and in the status line: "Possible double feed", "Possible blank
// page", "Possible repeat of page n" (n: the one-based position of the page repeated), or those
// that apply joined by ", " ("Possible double feed, possible repeat of page n"). A position of 0
// or less (the page repeated is no longer there) leaves the repeat out. Empty for no mark.
std::string markText(const PageMark& mark, int repeatedPosition);

// The section of pages.ini that holds the marks.
inline constexpr const char* kMarksSection = "Marks";

// The page files of a folder ("*.jpg" in any letter case, regular files only) in name order:
// the order in which the program loads them at a start.
std::vector<std::string> pageFilesIn(const std::string& folder);

// A marked page of a folder, as quillbox-cli reports it.
struct FolderMark {
    std::string file;         // the page file's name
    std::string text;         // markText, with the page numbers the folder's order gives
    std::string repeatedFile; // the name of the page it repeats; empty: none (or gone)
};
// Page `name`'s mark as reported, its repeated page counted among `files` (pageFilesIn).
FolderMark folderMark(const std::vector<std::string>& files, const std::string& name,
                      const PageMark& mark);
// The line quillbox-cli prints for a mark: "img0005.jpg: Possible repeat of page 4 (img0004.jpg)".
std::string markLine(const FolderMark& mark);
// The marks kept in `folder`'s pages.ini for the pages that are there, in page order.
std::vector<FolderMark> folderMarks(const std::string& folder);
// Stores (or, for an empty mark, removes) a page's mark in `folder`'s pages.ini, for pages that
// are written without a page store (quillbox-cli scan). Throws qbx::Error when pages.ini cannot
// be written.
void storeMark(const std::string& folder, const std::string& fileName, const PageMark& mark);

} // namespace qbx::pages

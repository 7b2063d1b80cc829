#pragma once

#include "quillbox/common/Prompts.h"

#include <atomic>
#include <functional>
#include <map>
#include <string>

namespace qbx::pages {
class PageHost;
class PageStore;
} // namespace qbx::pages

namespace qbx::pdfimport {

class TPDFReader;

// What an import works with. The window passes its own page store, host and prompts; the
// command line passes a store over a page folder.
struct ImportContext {
    pages::PageStore& store; // the pages are appended here
    pages::PageHost& host;   // status line, page-count label, pending events
    Prompts& prompts;        // the password box and the error boxes
    std::string renderFolder; // where pages are drawn before they move into the store's folder
    // Puts the imported file on the recent-file list (the window decides whether it does);
    // empty: no list.
    std::function<void(const std::string& path)> addRecentFile;
    // Opens a web page (the renderer's help when it cannot run); empty: none.
    std::function<void(const std::string& url)> openUrl;
    // Threads drawing pages; 0: one per core.
    int renderThreads = 0;
    // Runs once the document is open (its password accepted), has pages and its first page is
    // drawn, just before that page is stored: the window sets the pages there aside or
    // renumbers them here, so an import that fails before leaves the gallery as it was.
    std::function<void()> prepare{};
    // Why the last import failed, as the status line shows it after "Open failed: ".
    std::string failure{};
    // Set from any thread (the window's Cancel button, a signal handler) to stop the import:
    // the page being drawn is abandoned at once, the pages stored before it stay. Null: the
    // import runs to its end.
    const std::atomic<bool>* cancel = nullptr;
    // Told of every page once it is stored: its number in the PDF (from 1), whether it was taken
    // as the file holds it, the resolution of its page file, and what was taken or why it was
    // drawn. Empty: no one asks.
    std::function<void(int page, bool taken, int dpi, const std::string& detail)> pageDone{};
};

// Resolution and JPEG quality of drawn pages, whatever the scanning options say: the resolution
// is raised for the images on a page (TPDFReader::RenderPageAndTwin).
inline constexpr int kImportDpi = 200;
inline constexpr int kImportQuality = 80;

// Page number -> title from the reader's outline items in depth-first order: the first item
// pointing at a page gives that page's title (items pointing nowhere count for page 0).
std::map<int, std::string> outlineTitleMap(const TPDFReader& reader);

// Opens a file as pages: "Opening pages...", then for a file whose extension is ".pdf" in any
// letter case OpenPDFFile, then "Opened " + file name and the page list saved. Anything else,
// or an import that stops before its end, shows "Open failed: " + why (timed; the why is also
// left in context.failure); a cancelled one "Open failed: cancelled", with the pages stored
// before it kept and the page list saved. Returns whether every page came in. A page that cannot
// be drawn or stored throws after the status and the page list are updated (the pages before it
// stay); the message names the page.
bool OpenQBXFile(const std::string& path, ImportContext& context);

// Imports every page of a PDF: asks for the password once when the document is protected
// ("Incorrect password.", "Unknown encryption."), then appends one page per PDF page (a page
// that is one scanned picture taken as the file holds it, any other drawn at 200 dpi or more
// into a JPEG of quality 80; see TPDFReader::RenderPageAndTwin) with its one-bit twin, titled
// from the bookmarks or
// "Page " + its gallery position, and finally adds the file to the recent list. False, with the
// reason in context.failure and nothing changed, when the file is not a readable PDF or has no
// pages, the renderer cannot run, or the password is cancelled or wrong. A password outside
// ASCII is tried as typed (UTF-8) and then in PDFDocEncoding, which our own writer uses.
//
// Pages are drawn on every core while the store takes them in order; only a few are drawn
// ahead, and each is held in memory only while it is drawn and written. They are drawn into the
// render folder under names of this run alone ("page<n>.jpg.~<pid>-<serial>" and its ".tif"
// twin, the form removeStaleTempFiles knows), so no file of the user's there is touched, two
// imports into one folder never take each other's drawings, and what a killed run leaves is
// removed at a later start. Runs on the store's thread; the host's pending events run while it
// waits. Throws RenderError for a page that cannot be drawn, imaging/qbx errors for one that
// cannot be stored, and RenderCancelled once the context's cancel flag is set.
bool OpenPDFFile(const std::string& path, ImportContext& context);

} // namespace qbx::pdfimport

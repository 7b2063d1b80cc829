#pragma once

// Building PDF files from pages: the one code path behind Make PDF and `quillbox-cli pdf`.

#include "qbx/Version.h"
#include "quillbox/common/Error.h"
#include "quillbox/pdfmaking/PageLayout.h"
#include "quillbox/pdfwriter/TPDFWriter.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qbx {
class Clock;
}
namespace qbx::pdf {
class RandomSource;
}

namespace qbx::pdfmaking {

// A page as the page store knows it, in output order.
struct BuildPage {
    std::string jpegFile; // the colour page file; a mono PDF takes its ".tif" twin
    std::string title;    // empty: no bookmark
    ScanSize scan;
};

struct Protection {
    bool enabled = false;
    std::string ownerPassword; // UTF-8 that the cipher can take (pdfPasswordProblem)
    std::string userPassword;
    int cipher = pdf::kAes256; // a pdf::EncryptionStrength
    // print, copy, modify, notes, form filling, accessibility, assembly, high-res printing
    std::array<bool, 8> allow{true, true, true, true, true, true, true, true};
};

struct DocumentInfo {
    std::string author; // Make PDF: the PDFAuthor setting
    std::string title;  // empty: DocumentTitle of each file
    std::string subject;
    std::string keywords;
    std::string creator = "Quillbox";
    std::string producer = std::string("Quillbox ") + kVersion;
};

// None (no choice in the options) opens the PDF without the bookmark pane, as Hide does.
using Bookmarks = settings::BookmarkDisplay;

// Reading the text of the pages (OCR) for an invisible, searchable text layer.
struct OcrOptions {
    bool enabled = false;
    std::string languages = "eng"; // Tesseract's names, "+"-joined: "eng+deu"
    int threads = 0;               // 0: one per core
};

struct BuildOptions {
    bool mono = false;
    // With mono: each page is written as lossless JBIG2 when that is smaller than its Group 4
    // twin. The twins are coded on every core (threads 0) a few pages ahead of the layout; the
    // streams wait in a scratch file in the temporary folder until the PDF is saved.
    bool jbig2 = false;
    int jbig2Threads = 0;
    PageSize pageSize = PageSize::Letter;
    int pageFlags = kAutoLandscape;
    Bookmarks bookmarks = Bookmarks::Show;
    bool separateFiles = false;
    // Never replace a file: a name that is taken gets the next free " (2)", " (3)" ... before
    // its extension (numberedName); separate files keep the number the last one needed.
    bool keepExistingFiles = false;
    Protection protection;
    DocumentInfo info;
    // false: a page whose image cannot be read stops the run with BuildError; true: the page
    // stays empty, with the default page size, and its number is reported in the result.
    bool emptyPageForUnreadableImage = false;
    // Called after each page is placed (1-based page, page count): progress for a window.
    std::function<void(int page, int count)> pageDone;
    // Called for each file just before it is finished (compressed, protected, saved), with
    // its document selected in the writer and its full page count: Make PDF draws its print
    // stamp here. The writer's origin and units are as the page layout left them.
    std::function<void(pdf::TPDFWriter&, const std::string& file, int pageCount)> beforeFinish;
    OcrOptions ocr;
    // With OCR, while the pages are read (before anything is placed): how many are read and
    // how many there are. Called on the calling thread, often enough to keep a window alive.
    std::function<void(int read, int count)> pagesRead;
    // Polled on the calling thread while the pages are read, and with JBIG2 while a page's
    // stream is awaited until the first file is written: true ends the run with
    // BuildResult::cancelled and no file written.
    std::function<bool()> cancelled;
    // Called for each file once it is completely on disk.
    std::function<void(const std::string& file, int pageCount)> fileSaved;
};

// Thrown when the PDF cannot be made; the message names the page or file and the reason.
class BuildError : public Error {
public:
    using Error::Error;
};

// A page left empty because its picture could not be used (emptyPageForUnreadableImage).
struct EmptyPage {
    int page = 0;       // 1-based
    std::string file;   // the picture file
    std::string reason; // "arithmetic-coded JPEG is not supported"; may be empty
};

struct BuildResult {
    std::vector<std::string> files;    // in the order written
    std::string lastFile;              // the name later actions use
    std::vector<EmptyPage> emptyPages; // in page order
    bool cancelled = false;            // stopped through BuildOptions::cancelled: no file written
};

// Writes `pages` to `outputName` (or, with separate files, to one file per page named by
// SeparateFileName). Files are written whole or not at all; an existing file of the same
// name is replaced only by a complete new one, and with keepExistingFiles never. Throws BuildError
// for no pages, a password that cannot protect a PDF or missing OCR language data (both before
// anything is built), a page image that cannot be used or read for text, a protection that cannot
// be applied and a file that cannot be written.
BuildResult BuildPdf(const std::vector<BuildPage>& pages, const BuildOptions& options,
                     const std::string& outputName, const Clock& clock, pdf::RandomSource& random);

// Why a password cannot protect a PDF with `cipher` (a pdf::EncryptionStrength), as a sentence
// for the user; empty when it can. `which` is "owner" or "user".
std::string PasswordProblemText(const std::string& which, const std::string& password, int cipher);
// The first problem of the owner password, then of the user password; empty when both can.
std::string PasswordsProblemText(const std::string& ownerPassword, const std::string& userPassword,
                                 int cipher);
// A warning when a password holds anything but printable ASCII and `cipher` is RC4 or AES-128:
// such files keep the password's PDFDocEncoding bytes, while readers built on Poppler send the
// UTF-8 bytes typed and so refuse it. Empty otherwise.
std::string PasswordReadersWarning(const std::string& ownerPassword,
                                   const std::string& userPassword, int cipher);
// The warning for protection with both passwords empty, given when the options are saved.
inline constexpr const char* kNoPasswordsWarning =
    "Both PDF passwords are empty: such a PDF keeps nobody out, so Make PDF will ask whether to "
    "make it without protection.";

// "scan.pdf", 3 -> "scan_03.pdf"; the extension is dropped first, whatever it is.
std::string SeparateFileName(const std::string& outputName, int pageNumber);
// The title of a PDF file: its first page's title unless that is empty or a default "Page n",
// else the file's name without folder and extension.
std::string DocumentTitle(const std::vector<BuildPage>& pages, const std::string& fileName);
// "img0001.jpg" -> "img0001.tif".
std::string MonoTwin(const std::string& jpegFile);

} // namespace qbx::pdfmaking

#pragma once

#include "quillbox/common/Error.h"
#include "quillbox/imaging/Dither.h"
#include "quillbox/imaging/Image.h"
#include "quillbox/imaging/PageImage.h"

#include <atomic>
#include <functional>
#include <string>

namespace qbx::pages {
class PageStore;
} // namespace qbx::pages

namespace qbx::pdfimport {

// What a file holds, told by its first bytes, never by its name.
enum class FileKind {
    Pdf,     // "%PDF-" near its start
    Picture, // a TIFF (read with libtiff) or a picture one of Qt's image readers takes
    Other,   // anything else, a folder, a file that cannot be opened
};
FileKind fileKind(const std::string& path);

// Whether an import takes the file as a PDF: a PDF by its content, or named ".pdf" (any letter
// case) and no picture, so that a damaged or missing PDF is reported as a PDF.
bool opensAsPdf(const std::string& path);

// A file taken as pages or refused: names the file (without its folder) and says why
// ("notes.txt: not a picture"). Nothing of the file is changed.
class PictureRefused : public Error {
public:
    PictureRefused(const std::string& path, const std::string& why);
    const std::string& file() const { return file_; }
    const std::string& why() const { return why_; }

private:
    std::string file_;
    std::string why_;
};

// Reads the pictures of a file, decoding one at a time and handing each to `picture` in order:
// every page of a TIFF (thumbnails stored beside the pages left out), else the first picture
// of whatever Qt's image readers take (PNG, JPEG, BMP, PNM, WebP with Qt's plugin, ...), turned
// upright as its orientation tag says. Transparent parts show white. `picture` returns false to
// stop before the next page. Returns the number handed over.
// Throws PictureRefused when the file cannot be opened, is no picture or is damaged; for a
// TIFF whose later page is damaged, after the pages before it were handed over (the message
// names the page).
int readPictures(const std::string& path, const std::function<bool(imaging::Image&&)>& picture);

// How added pictures become pages.
struct PictureOptions {
    int quality = 80; // of the colour JPEG
    imaging::DitherOptions dither;
    imaging::ProgressCallback progress; // the dithering's progress; empty: none
    // Checked between pages: once set, the pages after the one being stored are left out.
    const std::atomic<bool>* cancel = nullptr;
};

// Appends one page to the store for every picture of `path` (readPictures), each written as a
// colour JPEG with its twin under a new number; a JPEG that needs no turning is taken as the
// colour file unchanged (a damaged one is refused). The first is titled by the file's name without
// its extension; the pages after it of a multi-page file keep their default titles. Returns the
// number of pages added (fewer once how.cancel is set). Throws PictureRefused as readPictures does
// (the pages added before stay), and imaging errors for a page that cannot be written.
int addPictureFile(pages::PageStore& store, const std::string& path, const PictureOptions& how);

// The file dialog's filter for pictures ("Pictures (*.png *.tif ...)|...|All files (*.*)|*.*"),
// from the formats this system's Qt reads.
std::string pictureFilter();

} // namespace qbx::pdfimport

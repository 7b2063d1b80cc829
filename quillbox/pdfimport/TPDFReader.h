#pragma once

#include "quillbox/common/Error.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Poppler {
class Document;
}

namespace qbx::pdfimport {

// A PDF page that could not be drawn or written; the message names the page and the file.
class RenderError : public Error {
public:
    using Error::Error;
};

// Drawing stopped because the caller asked for it; nothing was written.
class RenderCancelled : public Error {
public:
    using Error::Error;
};

// Reads an existing PDF file and draws its pages, over Poppler. The numbers it answers with
// are those the import expects (1 = done; see each call).
//
// One object per import, used by one thread at a time; clone() gives another thread its own
// copy of the opened document, so pages can be drawn on several cores at once.
class SplashPageDrawer;
struct DirectImage;

// How a page came in: taken as the file holds it, or drawn.
struct PageOutcome {
    bool taken = false;
    int dpi = 0;        // of the page file (taken: horizontally)
    std::string detail; // taken: what was taken; drawn: why it was not taken
};

// The highest resolution a page is drawn at, for the images on it.
inline constexpr int kMaxDrawnDpi = 600;

class TPDFReader {
public:
    TPDFReader();
    ~TPDFReader();
    TPDFReader(const TPDFReader&) = delete;
    TPDFReader& operator=(const TPDFReader&) = delete;

    // Whether pages can be drawn at all on this machine (the renderer loads and draws a tiny
    // built-in page). Checked once per process.
    static bool RendererAvailable();

    // 1 when the file exists and was parsed as a PDF (a protected one counts: it waits for
    // SetPassword); 0 otherwise.
    int LoadFromFile(const std::string& path);
    // 1 when the document is encrypted, 0 when not.
    int Encrypted() const;
    // Checks a typed password against the document: 0 wrong; 1 the owner password; 2 the user
    // password; 5 both; 3 an encryption this reader cannot open (whatever the text). On 1, 2
    // and 5 Unencrypt can open the document.
    int SetPassword(const std::string& password);
    // 1 when the document is now open with the accepted password (or needs none), 0 otherwise.
    int Unencrypt();

    // The bookmarks, every level, depth first: an item, its children, then its next sibling.
    int OutlineCount() const;
    // Handle of item `number` (from 1), 0 when there is no such item.
    int OutlineID(int number) const;
    // The item's title, "" for an invalid handle.
    std::string OutlineTitle(int handle) const;
    // The page (from 1) the item points to, 0 when none or for an invalid handle.
    int GetOutlinePage(int handle) const;

    // Quality of the JPEG files RenderDocumentToFile writes, clamped to 1..100 (default 80).
    void SetJPEGQuality(int quality);
    int PageCount() const;

    // Draws pages first..last (from 1) in colour at `dpi` and writes each as a JFIF JPEG of the
    // set quality with `dpi` as its density, named `fileName` with the page number put before
    // the extension ("x/page.jpg" -> "x/page7.jpg"). Output type 1 (JPEG) is the only one.
    // Throws RenderError for a page that cannot be drawn or written (pages before it stay).
    void RenderDocumentToFile(int dpi, int firstPage, int lastPage, int outputType,
                              const std::string& fileName);
    // Writes one page into `jpegFile` itself, never over a file there (RenderError), and its
    // black-and-white twin (Floyd–Steinberg, Group 4 TIFF) to `twinFile`. A page that is one
    // JPEG picture and nothing else (probePage) is taken as it is, with its own resolution; any
    // other page, or one whose JPEG cannot be decoded, is drawn as above and its twin dithered
    // from the drawing, so the JPEG is not read back: at `dpi`, or at the highest resolution of
    // an image on it when that is higher, up to kMaxDrawnDpi and what the largest page drawn
    // allows. `abort` is asked now and then while the
    // page is drawn (from this thread); once it says yes the drawing stops and RenderCancelled
    // is thrown, with nothing written.
    PageOutcome RenderPageAndTwin(int dpi, int page, const std::string& jpegFile,
                                  const std::string& twinFile,
                                  const std::function<bool()>& abort = {});

    // The same document opened again with the password that opened this one, for another
    // thread. Null when it cannot be opened.
    std::unique_ptr<TPDFReader> clone() const;

    // "x/page.jpg" with page n -> "x/page<n>.jpg".
    static std::string renderFileName(const std::string& fileName, int page);

private:
    struct Outline {
        std::string title;
        int page = 0;
    };
    void readOutline();
    void checkRenderable(int outputType) const;
    SplashPageDrawer& drawer();
    int drawingDpi(int dpi, int page, double imageDpi);
    bool takePage(const DirectImage& image, const std::string& jpegFile,
                  const std::string& twinFile, std::string& why);
    void renderPage(int dpi, int n, const std::string& jpegFile, const std::string* twinFile,
                    bool keepExisting, const std::function<bool()>& abort);

    std::string path_;
    std::unique_ptr<Poppler::Document> doc_;
    bool encrypted_ = false;
    bool unknownEncryption_ = false;
    bool open_ = false; // pages can be read
    std::string ownerPassword_, userPassword_;
    std::string acceptedPassword_;
    bool acceptedAsOwner_ = false;
    int quality_ = 80;
    std::vector<Outline> outline_;
    // Draws the pages; after doc_, so that it goes first (it needs an open document).
    std::unique_ptr<SplashPageDrawer> drawer_;
};

} // namespace qbx::pdfimport

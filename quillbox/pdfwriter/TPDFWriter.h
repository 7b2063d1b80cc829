#pragma once

// TPDFWriter: builds PDF 1.4 documents in memory as a graph of objects and writes each in one
// pass. Coordinates are in the selected document's measurement units (points, millimetres or
// inches) from its origin (one of the page corners); the writer converts them to points.
//
// Not thread-safe: one writer per run, used from one thread. Operations report failure by
// their result (false, 0 or nullptr) and leave the document unchanged; nothing is thrown
// except std::bad_alloc.

#include "quillbox/common/AtomicFile.h"
#include "quillbox/pdfwriter/PdfObjects.h"
#include "quillbox/pdfwriter/RandomSource.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qbx {
class Clock;
}

namespace qbx::pdf {

// An image resource: the object placed on pages and what is known of the picture.
struct TPDFImage {
    enum class Kind { Jpeg, Tiff, Jbig2 };
    std::string name;    // resource name ("vTKZIm" + tag)
    uint32_t number = 0; // indirect object placed on pages (image or form)
    TPDFDictionary* dict = nullptr;
    int width = 0; // pixels
    int height = 0;
    int xDensity = 0; // per unit; 0 when the file gives none
    int yDensity = 0;
    int densityUnit = 0;
    Kind kind = Kind::Jpeg;
};

struct TPDFFont {
    std::string name;
    uint32_t number = 0;
};

struct TPDFTransparency {
    double value = 1;
    std::string name;
    uint32_t number = 0;
};

struct TPDFIndObj {
    TPDFObject* object = nullptr; // nullptr: a free entry
    uint32_t number = 0;
    uint16_t generation = 0;
};

// A word of the invisible text layer, in the pixels of the image FitImage last placed on the
// selected page (origin at the image's top-left corner, rows downwards).
struct TextLayerWord {
    std::string text;               // UTF-8
    double left = 0, right = 0;     // the columns the word spans
    double baseline = 0;            // the row of its baseline
    double ascent = 0, descent = 0; // rows its line reaches above and below the baseline
};

// Where FitImage last put an image, in points from the page's bottom-left corner.
struct ImagePlacement {
    int page = 0; // 0: none on this document yet
    double left = 0, top = 0, width = 0, height = 0;
    int pixelsWide = 0, pixelsHigh = 0;
    // The matrix that turns the image about the middle of that box ("" when it is not
    // turned): the text layer drawn over it turns with it.
    std::string turn;
};

// Encryption state of a document (standard security handler, revisions 2, 3, 4 and 6).
struct EncryptionState {
    bool encrypted = false;
    int strength = 0; // an EncryptionStrength
    int keyLength = 5;
    int32_t P = -4;
    std::string O, U, key;
};

class TPDFDocument {
public:
    TPDFDocument(const Clock& clock, RandomSource& random, int number);

    TPDFStructure structure;
    std::string version = "1.4";
    std::vector<TPDFIndObj> objects; // in creation order == number order
    TPDFDictionary* trailer;

    // Page tree.
    TPDFDictionary* pagesRoot = nullptr;
    uint32_t pagesRootNumber = 0;
    TPDFDictionary* catalog = nullptr;
    TPDFDictionary* info = nullptr;
    int selectedPage = 0;
    TPDFDictionary* selectedPageDict = nullptr;
    std::vector<TPDFStream*> contentStreams; // of the selected page
    std::string painter;                     // the selected page's content text
    std::string pendingFont, pendingColor;   // lines waiting for the next text

    std::vector<std::unique_ptr<TPDFImage>> images;
    std::vector<std::unique_ptr<TPDFFont>> fonts;
    std::vector<TPDFTransparency> transparencies;

    double scale = 1; // user units per point
    int origin = 0;   // 0 bottom-left, 1 top-left, 2 top-right, 3 bottom-right
    int resourceCounter = 0;
    int documentNumber;
    std::set<std::string> resourceTags;
    uint32_t outlineRoot = 0;
    std::set<uint32_t> outlineItems;
    EncryptionState encryption;

    // The invisible text layer: its font (made on first use), the font's ToUnicode stream,
    // and the code each character beyond the Basic Multilingual Plane was given.
    ImagePlacement placement;
    std::unique_ptr<TPDFFont> textLayerFont;
    TPDFStream* textLayerToUnicode = nullptr;
    std::map<char32_t, uint16_t> textLayerExtraCodes;

    // Registers obj as an indirect object with the next number, keeping "Size" current.
    uint32_t makeIndirect(TPDFObject* obj);
    TPDFObject* indirect(uint32_t number) const;
    TPDFObject* resolve(TPDFObject* obj) const; // follows a reference
    TPDFIndRef* ref(uint32_t number) { return structure.newRef(number); }
    std::string resourceTag();
    std::string dateText() const;

    const Clock& clock;
    RandomSource& random;
};

// Encrypt's `strength`: the cipher and revision of the standard security handler. The numbers
// are those of the ProtectionCipher setting.
enum EncryptionStrength : int {
    kRc4_40 = 0,  // revision 2, PDF 1.4
    kRc4_128 = 1, // revision 3, PDF 1.4
    kAes128 = 2,  // revision 4 (AESV2), PDF 1.6
    kAes256 = 3,  // revision 6 (AESV3), PDF 1.7 with Adobe extension level 8
};

// The values LastError() takes. The numbers are part of the interface: callers show them.
enum class WriterError : int {
    None = 0,
    BadStrength = 101,          // Encrypt: strength not one of 0 to 3 (EncryptionStrength)
    BadPermissions = 102,       // Encrypt: not a value made by Permissions
    AlreadyEncrypted = 103,     // Encrypt: the document is encrypted already
    NoFileIdentifier = 104,     // Encrypt: the trailer has no 16-byte identifier
    PasswordNotEncodable = 105, // Encrypt: a password PDFDocEncoding (or SASLprep) cannot hold
    InformationFrozen = 201,    // SetInformation: the document is encrypted
    BadInformationIndex = 202,  // SetInformation: index outside 0..6
};

class TPDFWriter {
public:
    TPDFWriter(const Clock& clock, RandomSource& random);
    ~TPDFWriter();
    TPDFWriter(const TPDFWriter&) = delete;
    TPDFWriter& operator=(const TPDFWriter&) = delete;

    TPDFDocument* NewDocument();
    TPDFDocument& document() { return *doc_; }
    // The code of the last failed Encrypt or SetInformation (a WriterError), 0 after a
    // successful one.
    int LastError() const { return lastError_; }

    // Pages and coordinates.
    bool SetPageSize(const std::string& name);
    bool SetPageDimensions(double width, double height);
    double GetPageBox(int box, int item);
    bool SetMeasurementUnits(int units);
    bool SetOrigin(int origin);
    int NewPages(int count);
    int PageCount() const;
    bool SelectPage(int page);
    bool CompressContent();
    // Writes the selected document (refreshing "ModDate" unless it is encrypted) through an
    // AtomicFile: a temporary beside the target, flushed to disk and renamed over it, so at
    // every moment the path holds either the old file whole or the new one. A symbolic link
    // is followed and its final target replaced (the link stays); an existing target's
    // permission bits are kept. Image bytes are read from their files now. On failure
    // SaveError() says why ("No space left on device"), in English whatever the locale.
    bool SaveToFile(const std::string& path);
    // The same without ever replacing a file: the document goes to the first name of
    // numberedName(path, n) (AtomicFile.h: "scan (2).pdf"), n = from, from + 1, ..., that no
    // file holds, even one that appears while this runs. Returns n; 0 on failure.
    int SaveUnderFreeName(const std::string& path, int from = 1);
    const std::string& SaveError() const { return saveError_; }
    // Whether SaveToFile could put a new file at `path` now: empty when it could, else why
    // not (the target is a folder or a file we may not write, or its folder takes no new
    // file). With Existing::Keep (SaveUnderFreeName), only whether its folder takes a new
    // file. Creates and removes one temporary file beside the target.
    static std::string CannotReplace(const std::string& path,
                                     Existing existing = Existing::Replace);

    // Images. Only regular files are opened (never blocking on a FIFO or device). A JPEG is
    // taken only when it parses through to its end-of-image marker with one baseline or
    // progressive Huffman frame of 8-bit samples and 1, 3 or 4 components. On failure
    // ImageError() says why ("arithmetic-coded JPEG is not supported").
    TPDFImage* AddImageFromFile(const std::string& path, int index);
    // The same for a one-bit CCITT TIFF page with `jbig2`, where an embedded JBIG2 stream of the
    // same picture (imaging::encodeJbig2) lies in a file: whichever of it and the file's Group 4
    // strips is smaller is written, placed and sized as the TIFF says. Like the page files, the
    // stream's file is read only when the document is written, so it must stay until then.
    // JBIG2 raises a version below 1.4 to 1.4. A null `jbig2` is the plain call.
    TPDFImage* AddImageFromFile(const std::string& path, int index, const FileSegment* jbig2);
    const std::string& ImageError() const { return imageError_; }
    int FitImage(double left, double top, double width, double height, int hAlign, int vAlign,
                 int rotation);
    // FitImage centred in the box, with the image turned `degrees` clockwise about its middle
    // and made smaller so that the turned image stays inside the box. 0 degrees places it as
    // FitImage does.
    int FitImageTurned(double left, double top, double width, double height, double degrees);

    // Information, page mode, outline. Text arguments are UTF-8.
    bool SetInformation(int index, const std::string& text);
    std::string GetInformation(int index);
    bool SetPageMode(int mode);
    uint32_t NewOutline(uint32_t parent, const std::string& title, int page, double position);

    // Security. Encrypt takes UTF-8 passwords and writes their PDFDocEncoding bytes (RC4 and
    // AES-128) or their bytes after SASLprep (AES-256); `strength` is an EncryptionStrength.
    // With AES every string and stream gets a fresh IV from the random source. On
    // failure LastError() is one of the WriterError codes 101 to 105. An empty
    // owner password with a permission withheld becomes a random one, so that the user
    // password does not also open the file as its owner.
    static int Permissions(int print, int copy, int modify, int notes, int forms, int accessibility,
                           int assemble, int highResPrint);
    bool Encrypt(const std::string& ownerPassword, const std::string& userPassword, int strength,
                 int permissions);

    // Invisible text (render mode 3) over the image FitImage last placed on the selected page,
    // drawn after it: each word sized to its line's height and stretched to its box's width, in
    // a glyph-less composite font whose ToUnicode map gives back the text, so a viewer selects,
    // searches and copies the words where they are printed. The font is added to the document
    // on first use. False, and nothing drawn, when the document is encrypted or no image was
    // placed on the selected page.
    bool DrawTextLayer(const std::vector<TextLayerWord>& words);

    // Text for the print stamp.
    TPDFFont* AddStandardFont(int index);
    bool SetTextSize(double size);
    bool SetTextColor(double r, double g, double b);
    bool SetTransparency(double percent);
    bool DrawText(const std::string& text, double left, double baseline);

    // The writer's own identification text, put into "Producer" and "Creator".
    static constexpr const char* kIdentification = "Quillbox PDF writer";

private:
    void newDocumentSkeleton(TPDFDocument& d);
    TPDFDictionary* pageDict(int page) const;
    uint32_t pageNumberObject(int page) const;
    bool setBoxDimension(bool width, double points);
    double pageWidthPt() const;
    double pageHeightPt() const;
    double toX(double x) const;
    double toY(double y) const;
    double toLen(double l) const { return l / doc_->scale; }
    void flushPainter();
    void addResource(const char* kind, const std::string& name, uint32_t number);
    TPDFImage* addJpeg(const std::string& path, int fd, uint64_t size);
    // An image object's number (made indirect now) and its new resource name.
    std::pair<uint32_t, std::string> placeable(TPDFStream* stream);
    // Adds an image the pages can place and returns it.
    TPDFImage* keepImage(TPDFImage image);
    TPDFImage* addTiff(const std::string& path, int fd, uint64_t size, int index,
                       const FileSegment* jbig2);
    TPDFFont& textLayerFont();
    uint16_t textLayerCode(char32_t c);
    void updateTextLayerToUnicode();
    bool frozen() const { return doc_->encryption.encrypted; }

    const Clock& clock_;
    RandomSource& random_;
    std::vector<std::unique_ptr<TPDFDocument>> documents_;
    TPDFDocument* doc_ = nullptr;
    TPDFImage* selectedImage_ = nullptr;
    TPDFFont* selectedFont_ = nullptr;
    double textSize_ = 0;
    void setLastError(WriterError code) { lastError_ = static_cast<int>(code); }

    int lastError_ = 0;
    std::string saveError_;
    std::string imageError_;
};

} // namespace qbx::pdf

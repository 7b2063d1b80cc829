/*
 * Builds PDF documents in memory as a numbered object store and edits them through the selected
 * document's page tree. NewDocument lays down a one-page skeleton (pages root, page, catalog,
 * information dictionary, file identifier) and selects page 1; each selection gathers the page's
 * content streams and loads the last one's text into the document's painter. Drawing calls append
 * operators to that painter, and flushPainter copies it back into the last stream, so a page must
 * be selected before anything is drawn. Coordinates pass through the document's scale and origin
 * on the way in, and once a document is encrypted (frozen) the calls that would change it fail.
 */
#include "quillbox/pdfwriter/TPDFWriter.h"

#include "quillbox/common/Clock.h"
#include "quillbox/pdfwriter/PdfCrypto.h"
#include "quillbox/pdfwriter/PdfStreamIo.h"
#include "quillbox/pdfwriter/PdfText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace qbx::pdf {

namespace {

// Two decimal digits of v for 0 to 99, zero-padded: 7 gives "07"; larger values keep only the last
// two digits, so 123 gives "23".
std::string twoDigits(int v) {
    std::string s(2, '0');
    s[0] = char('0' + (v / 10) % 10);
    s[1] = char('0' + v % 10);
    return s;
}

// 32 bytes hold any long long, whose longest form is 20 characters with the sign, so to_chars
// cannot run out of room here.
std::string decimal(long long v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Checked downcasts: each returns null for a null object or one of another kind, so callers can
// chain them on malformed trees without testing kinds first.
TPDFDictionary* asDict(TPDFObject* o) {
    return o && o->kind() == ObjKind::Dictionary ? static_cast<TPDFDictionary*>(o) : nullptr;
}
TPDFArray* asArray(TPDFObject* o) {
    return o && o->kind() == ObjKind::Array ? static_cast<TPDFArray*>(o) : nullptr;
}
const TPDFName* asName(TPDFObject* o) {
    return o && o->kind() == ObjKind::Name ? static_cast<TPDFName*>(o) : nullptr;
}
const TPDFNumeric* asNumber(TPDFObject* o) {
    return o && o->kind() == ObjKind::Numeric ? static_cast<TPDFNumeric*>(o) : nullptr;
}
const TPDFIndRef* asRef(TPDFObject* o) {
    return o && o->kind() == ObjKind::IndRef ? static_cast<TPDFIndRef*>(o) : nullptr;
}

// The "LC" name marks content streams this writer made (SelectPage and NewPages set it);
// SelectPage appends drawing only to a stream carrying it.
bool isContentTagged(const TPDFStream* s) {
    const auto* n = asName(s->dict->get("LC"));
    return n && n->value == "vTKZ";
}

// True only for a single FlateDecode filter, given as a name or a one-element array; SelectPage
// inflates a stream's data into the painter only in this case.
bool isFlate(TPDFObject* filter) {
    if (const auto* n = asName(filter))
        return n->value == "FlateDecode";
    if (const auto* a = asArray(filter))
        return a->items.size() == 1 && asName(a->items[0]) &&
               asName(a->items[0])->value == "FlateDecode";
    return false;
}

// Sizes in millimetres; SetPageSize converts them to points at 72 per 25.4 mm.
struct NamedSize {
    const char* name;
    double w, h; // millimetres
};

// Searched by SetPageSize by exact upper-case name, in portrait orientation except LEDGER, which
// is stored wider than tall.
constexpr NamedSize kPageSizes[] = {
    {"LETTER", 215.9, 279.4},  {"LEGAL", 215.9, 355.6},    {"STATEMENT", 139.7, 215.9},
    {"TABLOID", 279.4, 431.8}, {"LEDGER", 431.8, 279.4},   {"EXECUTIVE", 190.5, 254},
    {"FOLIO", 210, 330},       {"A0", 841, 1189},          {"A1", 594, 841},
    {"A2", 420, 594},          {"A3", 297, 420},           {"A4", 210, 297},
    {"A5", 148, 210},          {"A6", 105, 148},           {"A7", 74, 105},
    {"A8", 52, 74},            {"A9", 37, 52},             {"A10", 26, 37},
    {"B0", 1030, 1456},        {"B1", 728, 1030},          {"B2", 515, 728},
    {"B3", 364, 515},          {"B4", 257, 364},           {"B5", 182, 257},
    {"B6", 128, 182},          {"B7", 91, 128},            {"B8", 64, 91},
    {"B9", 45, 64},            {"B10", 32, 45},            {"ISOB0", 1000, 1414},
    {"ISOB1", 707, 1000},      {"ISOB2", 500, 707},        {"ISOB3", 353, 500},
    {"ISOB4", 250, 353},       {"ISOB5", 176, 250},        {"ISOB6", 125, 176},
    {"ISOB7", 88, 125},        {"ISOB8", 62, 88},          {"ISOB9", 44, 62},
    {"ISOB10", 31, 44},        {"C0", 917, 1297},          {"C1", 648, 917},
    {"C2", 458, 648},          {"C3", 324, 458},           {"C4", 229, 324},
    {"C5", 162, 229},          {"C6", 114, 162},           {"C7", 81, 114},
    {"DL", 110, 220}};
// Stops the build if an entry is added or dropped without this count being changed too.
static_assert(std::size(kPageSizes) == 49);

// AddStandardFont's index picks from this list, 0 to 13; only the first 12 get WinAnsiEncoding, so
// Symbol and ZapfDingbats keep their built-in encodings.
constexpr const char* kStandardFonts[] = {
    "Courier",        "Courier-Bold",      "Courier-BoldOblique",   "Courier-Oblique",
    "Helvetica",      "Helvetica-Bold",    "Helvetica-BoldOblique", "Helvetica-Oblique",
    "Times-Roman",    "Times-Bold",        "Times-Italic",          "Times-BoldItalic",
    "Symbol",         "ZapfDingbats"};

} // namespace

// ---- TPDFDocument ---------------------------------------------------------------------------

TPDFDocument::TPDFDocument(const Clock& c, RandomSource& r, int number)
    : trailer(structure.newDictionary()), documentNumber(number), clock(c), random(r) {}

// The number is the position plus one, so objects[n - 1] always holds object n; "Size" is one more
// than the highest number because number 0 is the free head of the cross-reference table (first
// call: number 1, Size 2).
uint32_t TPDFDocument::makeIndirect(TPDFObject* obj) {
    const auto number = uint32_t(objects.size() + 1);
    objects.push_back({obj, number, 0});
    trailer->set("Size", structure.newNumeric(double(number) + 1));
    return number;
}

// Number 0 and numbers past the last object give null rather than an error.
TPDFObject* TPDFDocument::indirect(uint32_t number) const {
    if (number == 0 || number > objects.size())
        return nullptr;
    return objects[number - 1].object;
}

// Follows one reference only; anything that is not a reference comes back as given.
TPDFObject* TPDFDocument::resolve(TPDFObject* obj) const {
    if (const auto* r = asRef(obj))
        return indirect(r->number);
    return obj;
}

// A PDF date string "D:" + YYYYMMDDHHmmSS, with the year zero-padded to four digits, then "Z" for
// UTC or the offset in hours and minutes: -330 minutes gives "-05'30'", 60 gives "+01'00'".
std::string TPDFDocument::dateText() const {
    const LocalTime t = clock.now();
    std::string s = "D:";
    std::string year = decimal(t.year);
    s += std::string(year.size() < 4 ? 4 - year.size() : 0, '0') + year;
    s += twoDigits(t.month) + twoDigits(t.day) + twoDigits(t.hour) + twoDigits(t.minute) +
         twoDigits(t.second);
    const int off = clock.utcOffsetMinutes();
    if (off == 0)
        return s + "Z";
    s += off > 0 ? '+' : '-';
    const int a = std::abs(off);
    return s + twoDigits(a / 60) + "'" + twoDigits(a % 60) + "'";
}

// The tag is the first four bytes of the MD5 digest as eight lowercase hex digits, unique within
// the document by the resourceTags set.
std::string TPDFDocument::resourceTag() {
    // Date and time, a random byte, the resource counter and the document number; a repeat
    // within the document (a 32-bit clash) is simply drawn again.
    for (;;) {
        // Raised on every attempt, so a retry hashes different text even within the same
        // millisecond.
        ++resourceCounter;
        const std::string text = dateText() + "." + decimal(clock.now().millisecond) + "/" +
                                 decimal(random.next() & 0xFF) + "/" + decimal(resourceCounter) +
                                 "/" + decimal(documentNumber);
        const Md5Digest d = md5(text);
        static constexpr char hex[] = "0123456789abcdef";
        std::string tag;
        // Each byte becomes two hex digits, high nibble first: byte 0x3c gives "3c".
        for (int i = 0; i < 4; ++i) {
            tag += hex[d[size_t(i)] >> 4];
            tag += hex[d[size_t(i)] & 15];
        }
        // insert reports false when the tag is already used; the loop then draws again with a
        // higher counter.
        if (resourceTags.insert(tag).second)
            return tag;
    }
}

// ---- TPDFWriter: documents ------------------------------------------------------------------

TPDFWriter::TPDFWriter(const Clock& clock, RandomSource& random)
    : clock_(clock), random_(random) {
    // A first document exists from construction on, so doc_ is never null in the other methods.
    NewDocument();
}

TPDFWriter::~TPDFWriter() = default;

// Documents are owned through unique_ptr, so pointers to earlier ones stay valid as the vector
// grows; each document's number is its position plus one.
TPDFDocument* TPDFWriter::NewDocument() {
    documents_.push_back(
        std::make_unique<TPDFDocument>(clock_, random_, int(documents_.size()) + 1));
    doc_ = documents_.back().get();
    // Images and fonts belong to their document: nothing of an earlier one may be placed here.
    selectedImage_ = nullptr;
    selectedFont_ = nullptr;
    // With size 0, SelectPage queues no Tf line until a size is set again.
    textSize_ = 0;
    // The skeleton must exist before SelectPage, which walks pagesRoot to find page 1.
    newDocumentSkeleton(*doc_);
    SelectPage(1);
    return doc_;
}

// In a fresh document this numbers the pages root 1, the first page 2, the catalog 3 and the
// information dictionary 4; the page gets no Contents here, so SelectPage adds its first content
// stream as object 5.
void TPDFWriter::newDocumentSkeleton(TPDFDocument& d) {
    TPDFStructure& s = d.structure;
    d.pagesRoot = s.newDictionary();
    d.pagesRoot->set("Type", s.newName("Pages"));
    d.pagesRoot->set("Count", s.newNumeric(1));
    TPDFArray* kids = s.newArray();
    d.pagesRoot->set("Kids", kids);
    // Made indirect before the page so that the page's "Parent" can refer to its number.
    d.pagesRootNumber = d.makeIndirect(d.pagesRoot);

    TPDFDictionary* page = s.newDictionary();
    page->set("Type", s.newName("Page"));
    page->set("Parent", d.ref(d.pagesRootNumber));
    // 612 by 792 points is 8.5 by 11 inches at 72 points per inch.
    page->set("MediaBox", s.newNumberArray({0, 0, 612, 792}));
    page->set("CropBox", s.newNumberArray({0, 0, 612, 792}));
    TPDFDictionary* resources = s.newDictionary();
    TPDFArray* procSet = s.newArray();
    for (const char* n : {"PDF", "Text", "ImageB", "ImageC", "ImageI"})
        procSet->items.push_back(s.newName(n));
    resources->set("ProcSet", procSet);
    page->set("Resources", resources);
    kids->items.push_back(d.ref(d.makeIndirect(page)));

    d.catalog = s.newDictionary();
    d.catalog->set("Type", s.newName("Catalog"));
    d.catalog->set("Pages", d.ref(d.pagesRootNumber));
    d.trailer->set("Root", d.ref(d.makeIndirect(d.catalog)));

    d.info = s.newDictionary();
    // Producer and Creator go through toPdfText; the dates are plain ASCII and are stored as they
    // are.
    d.info->set("Producer", s.newString(toPdfText(kIdentification)));
    d.info->set("Creator", s.newString(toPdfText(kIdentification)));
    const std::string now = d.dateText();
    d.info->set("CreationDate", s.newString(now));
    d.info->set("ModDate", s.newString(now));
    d.trailer->set("Info", d.ref(d.makeIndirect(d.info)));

    // The file identifier: a digest of the moment, the document and some random bits.
    std::string idText = now + "." + decimal(clock_.now().millisecond) + "/" +
                         decimal(d.documentNumber);
    // Two 32-bit draws from the document's random source, so two documents made in the same
    // millisecond still get different identifiers.
    for (int i = 0; i < 2; ++i)
        idText += "/" + decimal(d.random.next());
    // Both identifier entries hold the same 16-byte digest; Encrypt depends on this 16-byte
    // identifier being present (NoFileIdentifier otherwise).
    const Md5Digest id = md5(idText);
    const std::string idBytes(reinterpret_cast<const char*>(id.data()), id.size());
    TPDFArray* ids = s.newArray();
    ids->items.push_back(s.newString(idBytes, true));
    ids->items.push_back(s.newString(idBytes, true));
    d.trailer->set("ID", ids);
}

// ---- Pages ----------------------------------------------------------------------------------

uint32_t TPDFWriter::pageNumberObject(int page) const {
    // Walk the tree: a "Pages" node holds "Count" leaves.
    TPDFDictionary* node = doc_->pagesRoot;
    // page counts from 1 and is counted down as leaves and whole subtrees are passed over. With
    // Kids [leaf, Pages (Count 3), leaf] and page 4, the first leaf leaves 3, and 3 <= 3 descends
    // into the subtree looking for its third leaf.
    int remaining = page;
    // The depth cap ends the walk on a tree that loops back on itself.
    for (int depth = 0; node && depth < 64; ++depth) {
        TPDFArray* kids = asArray(doc_->resolve(node->get("Kids")));
        if (!kids)
            return 0;
        TPDFDictionary* next = nullptr;
        for (TPDFObject* k : kids->items) {
            const auto* r = asRef(k);
            TPDFDictionary* kid = asDict(doc_->resolve(k));
            // Kids that do not resolve to dictionaries are skipped and do not count as pages.
            if (!kid)
                continue;
            const auto* type = asName(kid->get("Type"));
            if (type && type->value == "Pages") {
                const auto* c = asNumber(kid->get("Count"));
                const int count = c ? int(c->value) : 0;
                if (remaining <= count) {
                    next = kid;
                    break;
                }
                remaining -= count;
            } else {
                // A leaf given inline, not by reference, yields 0, which indirect maps to null.
                if (remaining == 1)
                    return r ? r->number : 0;
                --remaining;
            }
        }
        // next stays null when the page lies past every kid, which ends the loop with 0.
        node = next;
    }
    return 0;
}

TPDFDictionary* TPDFWriter::pageDict(int page) const {
    return asDict(doc_->indirect(pageNumberObject(page)));
}

// Only the root's "Count" is read; a missing, zero or negative count gives 0.
int TPDFWriter::PageCount() const {
    const auto* c = asNumber(doc_->pagesRoot->get("Count"));
    return c && c->value > 0 ? int(c->value) : 0;
}

bool TPDFWriter::SelectPage(int page) {
    TPDFDocument& d = *doc_;
    // Out of range: the selection is left as it is, and the result says whether it already names
    // that page.
    if (page < 1 || page > PageCount())
        return d.selectedPage == page;
    TPDFDictionary* dict = pageDict(page);
    if (!dict)
        return false;
    // The stream is registered last, so its number equals objects.size() right afterwards, which
    // the callers below rely on.
    auto newContentStream = [&]() -> TPDFStream* {
        TPDFStream* s = d.structure.newStream();
        s->dict->set("Length", d.structure.newNumeric(0));
        s->dict->set("LC", d.structure.newName("vTKZ"));
        d.makeIndirect(s);
        return s;
    };
    // An encrypted document's content lists are never altered; the page is selected as it stands.
    if (!frozen()) {
        TPDFObject* contents = dict->get("Contents");
        TPDFArray* list = asArray(d.resolve(contents));
        // The check below then finds this empty tagged stream as the last item and adds no second
        // one.
        if (!contents) {
            list = d.structure.newArray();
            TPDFStream* s = newContentStream();
            list->items.push_back(d.ref(uint32_t(d.objects.size())));
            (void)s;
            dict->set("Contents", list);
        } else if (asRef(contents) && !list) {
            list = d.structure.newArray();
            list->items.push_back(contents);
            dict->set("Contents", list);
        }
        if (list) {
            TPDFObject* last = list->items.empty() ? nullptr : d.resolve(list->items.back());
            auto* ls = last && last->kind() == ObjKind::Stream ? static_cast<TPDFStream*>(last)
                                                                : nullptr;
            // A new stream is started when the last one is not this writer's (foreign content is
            // never rewritten) or holds more than 500000 bytes, which keeps the painter, a copy of
            // the last stream, bounded.
            if (!ls || !isContentTagged(ls) || ls->dataLength() > 500000) {
                newContentStream();
                list->items.push_back(d.ref(uint32_t(d.objects.size())));
            }
        }
    }
    d.selectedPage = page;
    d.selectedPageDict = dict;
    // Rebuilt on every selection from the "Contents" array; a "Contents" that is not an array
    // leaves it empty, and then flushPainter writes nothing.
    d.contentStreams.clear();
    if (TPDFArray* list = asArray(d.resolve(dict->get("Contents"))))
        for (TPDFObject* item : list->items)
            if (TPDFObject* o = d.resolve(item); o && o->kind() == ObjKind::Stream)
                d.contentStreams.push_back(static_cast<TPDFStream*>(o));
    d.painter.clear();
    if (!d.contentStreams.empty()) {
        TPDFStream* last = d.contentStreams.back();
        // The painter resumes from the last stream's text, inflated when it is Flate-compressed;
        // flushPainter later writes it back uncompressed.
        d.painter = isFlate(last->dict->get("Filter")) ? inflateBytes(last->data) : last->data;
    }
    // A newly selected page has no font state, so the selected font is added to its resources and
    // its Tf line queued again.
    if (selectedFont_ && !frozen()) {
        addResource("Font", selectedFont_->name, selectedFont_->number);
        if (textSize_ > 0)
            d.pendingFont = "/" + selectedFont_->name + " " + formatNumber(textSize_) + " Tf";
    }
    return true;
}

int TPDFWriter::NewPages(int count) {
    // Between 1 and 99999 pages, and none once the document is encrypted.
    if (count < 1 || count > 99999 || frozen())
        return 0;
    TPDFDocument& d = *doc_;
    TPDFStructure& s = d.structure;
    const int before = PageCount();
    // New pages take the selected page's size, read in points from its MediaBox.
    const double w = pageWidthPt(), h = pageHeightPt();
    TPDFArray* kids = asArray(d.resolve(d.pagesRoot->get("Kids")));
    if (!kids)
        return 0;
    // Two objects per page, the page and its content stream.
    d.objects.reserve(d.objects.size() + 2 * size_t(count));
    kids->items.reserve(kids->items.size() + size_t(count));
    for (int i = 0; i < count; ++i) {
        TPDFDictionary* page = s.newDictionary();
        page->set("Type", s.newName("Page"));
        page->set("Parent", d.ref(d.pagesRootNumber));
        page->set("MediaBox", s.newNumberArray({0, 0, w, h}));
        page->set("CropBox", s.newNumberArray({0, 0, w, h}));
        page->set("Rotate", s.newNumeric(0));
        TPDFDictionary* resources = s.newDictionary();
        TPDFArray* procSet = s.newArray();
        for (const char* n : {"PDF", "Text", "ImageB", "ImageC", "ImageI"})
            procSet->items.push_back(s.newName(n));
        resources->set("ProcSet", procSet);
        page->set("Resources", resources);
        // The page is numbered before its stream, so a page numbered k gets its stream as k + 1.
        const uint32_t pageNumber = d.makeIndirect(page);
        TPDFStream* content = s.newStream();
        content->dict->set("Length", s.newNumeric(0));
        content->dict->set("LC", s.newName("vTKZ"));
        TPDFArray* list = s.newArray();
        list->items.push_back(d.ref(d.makeIndirect(content)));
        page->set("Contents", list);
        kids->items.push_back(d.ref(pageNumber));
    }
    // Raise "Count" on the root and every ancestor.
    for (TPDFDictionary* node = d.pagesRoot; node;
         node = asDict(d.resolve(node->get("Parent")))) {
        const auto* c = asNumber(node->get("Count"));
        node->set("Count", s.newNumeric((c ? c->value : 0) + count));
        // Stops when a node's Parent resolves to itself; the root normally has no Parent, and the
        // loop then ends after it.
        if (node != d.pagesRoot && node == asDict(d.resolve(node->get("Parent"))))
            break;
    }
    // Leaves the first new page selected.
    SelectPage(before + 1);
    // The new total, or 0 when the root's Count is not the old total plus count.
    return PageCount() == before + count ? PageCount() : 0;
}

// GetPageBox gives the width in user units (points times scale), so dividing by scale gives
// points: in millimetres, 215.9 / (25.4 / 72) = 612.
double TPDFWriter::pageWidthPt() const {
    return doc_->scale == 0 ? 0 : const_cast<TPDFWriter*>(this)->GetPageBox(1, 2) / doc_->scale;
}
double TPDFWriter::pageHeightPt() const {
    return doc_->scale == 0 ? 0 : const_cast<TPDFWriter*>(this)->GetPageBox(1, 3) / doc_->scale;
}

// Dividing by scale turns user units into points; origins 2 and 3 measure from the right edge, so
// with origin 3, x = 0 lands at the page width.
double TPDFWriter::toX(double x) const {
    double p = x / doc_->scale;
    if (doc_->origin == 2 || doc_->origin == 3)
        p = pageWidthPt() - p;
    return p;
}

// Origins 1 and 2 measure from the top, so on a 792-point page with origin 1 and scale 1, y = 72
// becomes 720.
double TPDFWriter::toY(double y) const {
    double p = y / doc_->scale;
    if (doc_->origin == 1 || doc_->origin == 2)
        p = pageHeightPt() - p;
    return p;
}

// box 1 to 5 is MediaBox, CropBox, BleedBox, TrimBox, ArtBox; item 0 to 5 is left, top, width,
// height, right, bottom, in user units measured from the origin. Boxes are inherited through
// "Parent", and a missing one falls back to CropBox and then MediaBox.
double TPDFWriter::GetPageBox(int box, int item) {
    static constexpr const char* names[] = {"", "MediaBox", "CropBox", "BleedBox", "TrimBox",
                                            "ArtBox"};
    if (box < 1 || box > 5 || item < 0 || item > 5 || !doc_->selectedPageDict)
        return 0;
    TPDFDocument& d = *doc_;
    auto find = [&](const char* key) -> TPDFArray* {
        TPDFDictionary* node = d.selectedPageDict;
        for (int depth = 0; node && depth < 64; ++depth) {
            // Only four-element arrays count; anything else is treated as absent and the search
            // moves up the tree.
            if (TPDFArray* a = asArray(d.resolve(node->get(key))); a && a->items.size() == 4)
                return a;
            node = asDict(d.resolve(node->get("Parent")));
        }
        return nullptr;
    };
    TPDFArray* a = find(names[box]);
    // For box 1 the request is already MediaBox, so the CropBox step is skipped.
    if (!a && box != 1)
        a = find("CropBox");
    if (!a)
        a = find("MediaBox");
    if (!a)
        return 0;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        const auto* n = asNumber(d.resolve(a->items[size_t(i)]));
        v[i] = n ? n->value : 0;
    }
    // Corners may be given in either order; min and max normalise them.
    const double llx = std::min(v[0], v[2]), lly = std::min(v[1], v[3]);
    const double urx = std::max(v[0], v[2]), ury = std::max(v[1], v[3]);
    const double values[6] = {llx, ury, urx - llx, ury - lly, urx, lly};
    double r = values[item] * d.scale;
    // Edges measured from a right or top origin are flipped within the box: for a 612 by 792 box
    // with origin 1 and scale 1, top (item 1) gives 0 and bottom (item 5) gives 792.
    if ((item == 0 || item == 4) && (d.origin == 2 || d.origin == 3))
        r = (urx - llx) * d.scale - r;
    if ((item == 1 || item == 5) && (d.origin == 1 || d.origin == 2))
        r = (ury - lly) * d.scale - r;
    return r;
}

// Sets MediaBox and CropBox to [0 0 w h], changing one dimension and keeping the other from the
// current MediaBox, so two calls in turn set both.
bool TPDFWriter::setBoxDimension(bool width, double points) {
    TPDFDocument& d = *doc_;
    TPDFDictionary* page = d.selectedPageDict;
    if (!page)
        return false;
    const double w = width ? points : pageWidthPt();
    const double h = width ? pageHeightPt() : points;
    // The page's own box arrays are refilled rather than replaced: layout resizes every
    // page several times, and the store keeps every object it ever made.
    auto box = [&](const char* key) {
        TPDFArray* a = asArray(page->get(key));
        page->remove(key);
        // Only the page's own array with four direct numbers is refilled; anything else is
        // replaced by a new array.
        const bool reusable = a && a->items.size() == 4 &&
                              std::all_of(a->items.begin(), a->items.end(),
                                          [](TPDFObject* o) { return asNumber(o) != nullptr; });
        if (!reusable)
            return d.structure.newNumberArray({0, 0, w, h});
        const double values[4] = {0, 0, w, h};
        for (int i = 0; i < 4; ++i)
            static_cast<TPDFNumeric*>(a->items[size_t(i)])->value = values[i];
        return a;
    };
    TPDFArray* media = box("MediaBox");
    TPDFArray* crop = box("CropBox");
    page->set("MediaBox", media);
    page->set("CropBox", crop);
    return true;
}

// width and height are in user units; the result is read back through GetPageBox, and on a
// mismatch the old size is put back and false returned.
bool TPDFWriter::SetPageDimensions(double width, double height) {
    if (frozen() || !doc_->selectedPageDict || !std::isfinite(width) || !std::isfinite(height))
        return false;
    const double oldW = pageWidthPt(), oldH = pageHeightPt();
    setBoxDimension(true, toLen(width));
    setBoxDimension(false, toLen(height));
    // Relative tolerance of 1e-9, at least absolute 1e-9 near zero, to absorb rounding through
    // scale.
    auto same = [](double a, double b) {
        return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
    };
    // A negative width, for example, makes a box whose normalised width is positive, so the
    // read-back differs and the old size returns.
    if (!same(GetPageBox(1, 2), width) || !same(GetPageBox(1, 3), height)) {
        setBoxDimension(true, oldW);
        setBoxDimension(false, oldH);
        return false;
    }
    return true;
}

// The name is matched without regard to case; "LANDSCAPE" anywhere in it is removed and the ends
// trimmed, so "a4 landscape" becomes "A4", 595.28 by 841.89 points, swapped to 841.89 by 595.28.
bool TPDFWriter::SetPageSize(const std::string& name) {
    if (frozen())
        return false;
    std::string upper;
    for (char c : name)
        upper += char(std::toupper((unsigned char)c));
    bool landscape = false;
    if (const size_t at = upper.find("LANDSCAPE"); at != std::string::npos) {
        landscape = true;
        upper.erase(at, 9);
        const auto notSpace = [](char c) { return !std::isspace((unsigned char)c); };
        upper.erase(upper.begin(), std::find_if(upper.begin(), upper.end(), notSpace));
        upper.erase(std::find_if(upper.rbegin(), upper.rend(), notSpace).base(), upper.end());
    }
    for (const NamedSize& s : kPageSizes) {
        if (upper != s.name)
            continue;
        // Sizes go straight to points, whatever measurement units are set.
        double w = s.w / 25.4 * 72, h = s.h / 25.4 * 72;
        if (landscape && upper != "LEDGER") // Ledger is landscape already
            std::swap(w, h);
        setBoxDimension(true, w);
        setBoxDimension(false, h);
        return true;
    }
    return false;
}

bool TPDFWriter::SetMeasurementUnits(int units) {
    // 1 is millimetres (25.4/72 per point), 2 is inches (1/72), and any other value is points.
    doc_->scale = units == 1 ? 25.4 / 72 : units == 2 ? 1.0 / 72 : 1.0;
    return true;
}

bool TPDFWriter::SetOrigin(int origin) {
    // Values outside 0 to 3 fall back to 0, bottom-left.
    doc_->origin = origin >= 0 && origin <= 3 ? origin : 0;
    return true;
}

// ---- Content --------------------------------------------------------------------------------

void TPDFWriter::flushPainter() {
    TPDFDocument& d = *doc_;
    if (d.contentStreams.empty())
        return;
    if (!d.painter.empty() && d.painter.back() != '\n')
        d.painter += '\n';
    TPDFStream* s = d.contentStreams.back();
    s->data = d.painter;
    s->dict->set("Length", d.structure.newNumeric(double(s->data.size())));
    // The data is now uncompressed, so a Filter left in place would misdescribe it.
    s->dict->remove("Filter");
}

// Creates "Resources" and the kind's subdictionary when missing and binds name to a reference to
// number, rewriting the entry only when it is absent or points elsewhere.
void TPDFWriter::addResource(const char* kind, const std::string& name, uint32_t number) {
    TPDFDocument& d = *doc_;
    TPDFDictionary* page = d.selectedPageDict;
    if (!page)
        return;
    TPDFDictionary* res = asDict(d.resolve(page->get("Resources")));
    if (!res) {
        res = d.structure.newDictionary();
        page->set("Resources", res);
    }
    TPDFDictionary* sub = asDict(d.resolve(res->get(kind)));
    if (!sub) {
        sub = d.structure.newDictionary();
        res->set(kind, sub);
    }
    const auto* existing = asRef(sub->get(name));
    if (!existing || existing->number != number)
        sub->set(name, d.ref(number));
}

// Each page is selected in turn, which can also add content streams as SelectPage does, and leaves
// the last page selected; already-Flate and external streams are left alone.
bool TPDFWriter::CompressContent() {
    if (frozen())
        return true;
    const int count = PageCount();
    Deflater deflater;
    for (int p = 1; p <= count; ++p) {
        SelectPage(p);
        for (TPDFStream* s : doc_->contentStreams) {
            if (isFlate(s->dict->get("Filter")) || s->external)
                continue;
            s->data = deflater.deflate(s->data);
            s->dict->set("Length", doc_->structure.newNumeric(double(s->data.size())));
            s->dict->remove("Filter");
            s->dict->set("Filter", doc_->structure.newName("FlateDecode"));
        }
    }
    return true;
}

TPDFFont* TPDFWriter::AddStandardFont(int index) {
    // Each call makes a new font object, even for an index used before.
    if (index < 0 || index > 13 || frozen())
        return nullptr;
    TPDFDocument& d = *doc_;
    TPDFStructure& s = d.structure;
    TPDFDictionary* f = s.newDictionary();
    f->set("Type", s.newName("Font"));
    f->set("Subtype", s.newName("Type1"));
    f->set("BaseFont", s.newName(kStandardFonts[index]));
    // WinAnsiEncoding matches the Windows-1252 bytes DrawText writes.
    if (index < 12)
        f->set("Encoding", s.newName("WinAnsiEncoding"));
    auto font = std::make_unique<TPDFFont>();
    font->number = d.makeIndirect(f);
    font->name = "vTKZF" + d.resourceTag();
    selectedFont_ = font.get();
    d.fonts.push_back(std::move(font));
    addResource("Font", selectedFont_->name, selectedFont_->number);
    textSize_ = 12;
    d.pendingFont = "/" + selectedFont_->name + " 12 Tf";
    return selectedFont_;
}

// Without any font, Helvetica (index 4) is added first; without a selected one, the most recently
// added font of the document is used. The Tf line waits for the next DrawText.
bool TPDFWriter::SetTextSize(double size) {
    if (frozen())
        return false;
    if (doc_->fonts.empty() && !AddStandardFont(4))
        return false;
    if (!selectedFont_)
        selectedFont_ = doc_->fonts.back().get();
    textSize_ = size;
    doc_->pendingFont = "/" + selectedFont_->name + " " + formatNumber(size) + " Tf";
    return true;
}

bool TPDFWriter::SetTextColor(double r, double g, double b) {
    // Components are clamped to 0..1; the rg line is queued until the next DrawText and is
    // accepted while encrypted, since nothing is written.
    auto c = [](double v) { return formatNumber(std::clamp(v, 0.0, 1.0)); };
    doc_->pendingColor = c(r) + " " + c(g) + " " + c(b) + " rg";
    return true;
}

bool TPDFWriter::SetTransparency(double percent) {
    // A NaN fails the range test, since every comparison with it is false.
    if (!(percent >= 0 && percent <= 100) || frozen())
        return false;
    TPDFDocument& d = *doc_;
    // Percent is transparency, so 25 gives opacity 0.75; one ExtGState serves each distinct
    // opacity, compared exactly, for both fill (ca) and stroke (CA).
    const double opacity = (100 - percent) / 100;
    auto it = std::find_if(d.transparencies.begin(), d.transparencies.end(),
                           [&](const TPDFTransparency& t) { return t.value == opacity; });
    if (it == d.transparencies.end()) {
        TPDFStructure& s = d.structure;
        TPDFDictionary* gs = s.newDictionary();
        gs->set("Type", s.newName("ExtGState"));
        gs->set("SMask", s.newName("None"));
        gs->set("ca", s.newNumeric(opacity));
        gs->set("CA", s.newNumeric(opacity));
        TPDFTransparency t;
        t.value = opacity;
        t.number = d.makeIndirect(gs);
        t.name = "vTKZGS" + d.resourceTag();
        d.transparencies.push_back(t);
        it = d.transparencies.end() - 1;
    }
    addResource("ExtGState", it->name, it->number);
    std::string line;
    appendName(line, it->name);
    // Unlike font and colour, the gs operator enters the content at once.
    d.painter += line + " gs\n";
    flushPainter();
    return true;
}

bool TPDFWriter::DrawText(const std::string& text, double left, double baseline) {
    // Empty text succeeds and draws nothing, even on an encrypted document.
    if (text.empty())
        return true;
    if (frozen())
        return false;
    TPDFDocument& d = *doc_;
    if (!d.pendingFont.empty())
        d.painter += d.pendingFont + "\n";
    if (!d.pendingColor.empty())
        d.painter += d.pendingColor + "\n";
    // Queued lines are written once, before the first text that follows them, then cleared so
    // repeated draws do not repeat them.
    d.pendingFont.clear();
    d.pendingColor.clear();
    // The text matrix puts the baseline's left end at the converted point: origin 1, scale 1, (72,
    // 72) on a 792-point page gives "72 720 Tm".
    d.painter += "BT\n1 0 0 1 " + formatNumber(toX(left)) + " " + formatNumber(toY(baseline)) +
                 " Tm\n";
    // Characters Windows-1252 cannot hold become '?'.
    appendLiteralString(d.painter, toWindows1252Lossy(text));
    d.painter += " Tj\nET\n";
    flushPainter();
    return true;
}

} // namespace qbx::pdf

// TPDFWriter: document information, page mode and outline (bookmarks).
#include "quillbox/pdfwriter/PdfText.h"
#include "quillbox/pdfwriter/TPDFWriter.h"

#include <algorithm>

namespace qbx::pdf {

namespace {
// Index 0 has no key because SetInformation and GetInformation treat it as the PDF version;
// indexes 1 to 6 name Info entries.
constexpr const char* kInfoKeys[] = {"", "Author", "Title", "Subject", "Keywords", "Creator",
                                     "Producer"};
// Only these strings are accepted as a version through SetInformation.
constexpr const char* kVersions[] = {"1.0", "1.1", "1.2", "1.3", "1.4", "1.5"};
} // namespace

// SetInformation returns whether the stored value now matches text, after writing it and reading
// it back.
bool TPDFWriter::SetInformation(int index, const std::string& text) {
    TPDFDocument& d = *doc_;
    if (d.encryption.encrypted) {
        setLastError(WriterError::InformationFrozen);
        return false;
    }
    if (index < 0 || index > 6) {
        setLastError(WriterError::BadInformationIndex);
        return false;
    }
    setLastError(WriterError::None);
    // A version not in the list is ignored, so the call returns false unless the document already
    // has that exact version.
    if (index == 0) {
        if (std::find(std::begin(kVersions), std::end(kVersions), text) != std::end(kVersions))
            d.version = text;
        return d.version == text;
    }
    const char* key = kInfoKeys[index];
    const std::string bytes = toPdfText(text);
    // Empty text removes the entry instead of storing an empty string.
    if (text.empty())
        d.info->remove(key);
    else
        d.info->set(key, d.structure.newString(bytes));
    const TPDFObject* v = d.info->get(key);
    // A missing entry counts as success only when removal was asked for.
    if (!v)
        return text.empty();
    return v->kind() == ObjKind::String && static_cast<const TPDFString*>(v)->value == bytes;
}

// GetInformation returns an empty string for an index outside 0 to 6 or for an entry that is
// missing or not a string.
std::string TPDFWriter::GetInformation(int index) {
    if (index == 0)
        return doc_->version;
    if (index < 1 || index > 6)
        return {};
    const TPDFObject* v = doc_->info->get(kInfoKeys[index]);
    if (!v || v->kind() != ObjKind::String)
        return {};
    return fromPdfText(static_cast<const TPDFString*>(v)->value);
}

bool TPDFWriter::SetPageMode(int mode) {
    static constexpr const char* names[] = {"UseNone", "UseOutlines", "UseThumbs", "FullScreen"};
    if (frozen())
        return false;
    // An out-of-range mode falls back to UseNone instead of failing; readd replaces any earlier
    // PageMode.
    if (mode < 0 || mode > 3)
        mode = 0;
    doc_->catalog->readd("PageMode", doc_->structure.newName(names[mode]));
    return true;
}

// NewOutline appends an item as the last child of parent, where 0 means top level, and returns the
// new item's object number, or 0 when the call is refused.
uint32_t TPDFWriter::NewOutline(uint32_t parent, const std::string& title, int page,
                                double position) {
    TPDFDocument& d = *doc_;
    if (frozen())
        return 0;
    TPDFStructure& s = d.structure;
    TPDFDictionary* parentDict = nullptr;
    uint32_t parentNumber = parent;
    if (parent == 0) {
        // The outline root is created on the first top-level item and linked from the catalog
        // once.
        if (d.outlineRoot == 0) {
            d.outlineRoot = d.makeIndirect(s.newDictionary());
            d.catalog->set("Outlines", d.ref(d.outlineRoot));
        }
        parentNumber = d.outlineRoot;
    } else if (!d.outlineItems.count(parent)) {
        return 0;
    }
    parentDict = static_cast<TPDFDictionary*>(d.indirect(parentNumber));

    TPDFDictionary* item = s.newDictionary();
    item->set("Title", s.newString(toPdfText(title)));
    item->set("Parent", d.ref(parentNumber));
    TPDFArray* dest = s.newArray();
    // When the page has no object, the destination uses the 0-based page index (page - 1) instead
    // of a reference.
    if (const uint32_t pageObj = pageNumberObject(page))
        dest->items.push_back(d.ref(pageObj));
    else
        dest->items.push_back(s.newNumeric(page - 1));
    // XYZ with left 0, top from position and zoom 0; a zoom of 0 leaves the viewer's zoom
    // unchanged.
    dest->items.push_back(s.newName("XYZ"));
    dest->items.push_back(s.newNumeric(0));
    dest->items.push_back(s.newNumeric(toY(position)));
    dest->items.push_back(s.newNumeric(0));
    item->set("Dest", dest);
    const uint32_t number = d.makeIndirect(item);
    d.outlineItems.insert(number);

    // A parent that already has a Last child gets a doubly linked sibling through Prev and Next;
    // otherwise the new item is also its First.
    if (TPDFObject* last = parentDict->get("Last"); last && last->kind() == ObjKind::IndRef) {
        const uint32_t lastNumber = static_cast<TPDFIndRef*>(last)->number;
        item->set("Prev", d.ref(lastNumber));
        if (auto* lastDict = static_cast<TPDFDictionary*>(d.indirect(lastNumber)))
            lastDict->readd("Next", d.ref(number));
    } else {
        parentDict->set("First", d.ref(number));
    }
    parentDict->set("Last", d.ref(number));

    // One more entry under the parent and each of its ancestors; a negative count marks a
    // closed entry and grows downwards.
    TPDFDictionary* node = parentDict;
    // The walk follows Parent links up to the root, which has none, and the cap of 1000 levels
    // stops a cycle from looping forever.
    for (int depth = 0; node && depth < 1000; ++depth) {
        const TPDFObject* c = node->get("Count");
        double count = c && c->kind() == ObjKind::Numeric
                           ? static_cast<const TPDFNumeric*>(c)->value
                           : 0;
        // A count of -3 becomes -4, 2 becomes 3, and a missing count becomes 1.
        count += count < 0 ? -1 : 1;
        node->readd("Count", s.newNumeric(count));
        TPDFObject* up = node->get("Parent");
        node = up && up->kind() == ObjKind::IndRef
                   ? static_cast<TPDFDictionary*>(
                         d.indirect(static_cast<TPDFIndRef*>(up)->number))
                   : nullptr;
    }
    return number;
}

} // namespace qbx::pdf

#pragma once

// Small PDFs for the import tests, written by our own writer: pages of a given size in inches
// with a picture on each, bookmarks, optional protection.
#include "quillbox/common/Clock.h"
#include "quillbox/pdfwriter/RandomSource.h"
#include "quillbox/pdfwriter/TPDFWriter.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace qbx::test {

struct Bookmark {
    int parent; // index of an earlier bookmark in the list, -1 for a top-level one
    std::string title;
    int page; // from 1
};

struct PdfFixture {
    int pages = 1;
    double width = 1.0, height = 1.3; // inches: 200 x 260 pixels at 200 dpi
    std::vector<Bookmark> bookmarks{};
    std::string owner{}, user{}; // protection (128 bits) when either is set
};

// Documents that parse but hold nothing to import: a page tree without pages, and a page tree
// named as the document's root in place of the catalogue that should lead to it.
inline constexpr const char* kPdfWithoutPages =
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
    "2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\n"
    "trailer<</Root 1 0 R>>\n%%EOF\n";
inline constexpr const char* kPdfWithoutCatalogue =
    "%PDF-1.4\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 72 72]>>endobj\n"
    "trailer<</Root 2 0 R>>\n%%EOF\n";

inline void writePdf(const std::string& path, const PdfFixture& f) {
    FixedClock clock;
    clock.time = {2026, 3, 15, 10, 11, 12, 345, 0};
    pdf::SeededRandom random{7};
    pdf::TPDFWriter w(clock, random);
    w.SetMeasurementUnits(2);
    w.SetOrigin(1);
    if (f.pages > 1)
        w.NewPages(f.pages - 1);
    for (int p = 1; p <= f.pages; ++p) {
        w.SelectPage(p);
        w.SetPageDimensions(f.width, f.height);
        w.AddImageFromFile(std::string(QBX_TEST_DATA) + "/pdfwriter/page.jpg", 0);
        w.FitImage(0, 0, f.width, f.height, 1, 1, 0);
    }
    std::vector<uint32_t> ids;
    for (const Bookmark& b : f.bookmarks)
        ids.push_back(w.NewOutline(b.parent < 0 ? 0 : ids.at(size_t(b.parent)), b.title, b.page, 0));
    if (!f.owner.empty() || !f.user.empty())
        if (!w.Encrypt(f.owner, f.user, 1, pdf::TPDFWriter::Permissions(1, 1, 1, 1, 1, 1, 1, 1)))
            throw std::runtime_error("cannot protect the fixture");
    if (!w.SaveToFile(path))
        throw std::runtime_error("cannot write " + path);
}

} // namespace qbx::test

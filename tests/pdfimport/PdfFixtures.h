#pragma once

// Small PDFs for the import tests, written by our own writer: pages of a given size in inches
// with a picture on each (tests/data/pdfwriter/page.jpg, 170 x 220 pixels, fitted into the page
// and centred), bookmarks, optional protection.
#include "quillbox/common/Clock.h"
#include "quillbox/pdfwriter/RandomSource.h"
#include "quillbox/pdfwriter/TPDFWriter.h"

#include <cstdio>
#include <fstream>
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
    std::string owner{}, user{}; // protection when either is set
    int cipher = pdf::kRc4_128;  // a pdf::EncryptionStrength
    // The picture placed a second time over the first: the page looks the same, but it is two
    // images, so it is drawn rather than taken as it is.
    bool twice = false;
    std::string picture{}; // a JPEG file in place of page.jpg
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
        w.AddImageFromFile(
            f.picture.empty() ? std::string(QBX_TEST_DATA) + "/pdfwriter/page.jpg" : f.picture, 0);
        w.FitImage(0, 0, f.width, f.height, 1, 1, 0);
        if (f.twice)
            w.FitImage(0, 0, f.width, f.height, 1, 1, 0);
    }
    std::vector<uint32_t> ids;
    for (const Bookmark& b : f.bookmarks)
        ids.push_back(w.NewOutline(b.parent < 0 ? 0 : ids.at(size_t(b.parent)), b.title, b.page, 0));
    if (!f.owner.empty() || !f.user.empty())
        if (!w.Encrypt(f.owner, f.user, f.cipher,
                       pdf::TPDFWriter::Permissions(1, 1, 1, 1, 1, 1, 1, 1)))
            throw std::runtime_error("cannot protect the fixture");
    if (!w.SaveToFile(path))
        throw std::runtime_error("cannot write " + path);
}

// A page written by hand: its boxes (four numbers each; no crop box when empty) and its content.
struct RawPage {
    std::string mediaBox = "0 0 72 72";
    std::string cropBox{};
    std::string content{};
};

// A PDF of such pages, with a cross-reference table.
inline void writeRawPdf(const std::string& path, const std::vector<RawPage>& pages) {
    std::vector<std::string> objects{"<</Type/Catalog/Pages 2 0 R>>"};
    std::string kids;
    for (std::size_t i = 0; i < pages.size(); ++i)
        kids += std::to_string(3 + 2 * i) + " 0 R ";
    objects.push_back("<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages.size()) +
                      ">>");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const RawPage& p = pages[i];
        objects.push_back("<</Type/Page/Parent 2 0 R/MediaBox[" + p.mediaBox + "]" +
                          (p.cropBox.empty() ? "" : "/CropBox[" + p.cropBox + "]") + "/Contents " +
                          std::to_string(4 + 2 * i) + " 0 R>>");
        objects.push_back("<</Length " + std::to_string(p.content.size()) + ">>stream\n" +
                          p.content + "\nendstream");
    }
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t o : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    out += "trailer<</Size " + std::to_string(objects.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << out;
    if (!file.flush())
        throw std::runtime_error("cannot write " + path);
}

// Content filling the whole page (`width` x `height` points) in one colour (0..255 each).
inline std::string solidContent(double width, double height, int r, int g, int b) {
    char text[128];
    std::snprintf(text, sizeof text, "%.4f %.4f %.4f rg 0 0 %g %g re f", r / 255.0, g / 255.0,
                  b / 255.0, width, height);
    return text;
}

// Content that takes long to draw: the whole page filled `fills` times, in changing greys.
inline std::string slowContent(double width, double height, int fills) {
    std::string content;
    char line[64];
    for (int i = 0; i < fills; ++i) {
        std::snprintf(line, sizeof line, "%.2f g 0 0 %g %g re f\n", (i % 50) / 50.0, width, height);
        content += line;
    }
    return content;
}

} // namespace qbx::test

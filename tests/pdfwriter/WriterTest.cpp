// TPDFWriter: page sizes and boxes, pages, content, compression, information and outlines.
#include "quillbox/pdfwriter/PdfText.h"
#include "quillbox/pdfwriter/TPDFWriter.h"
#include "tests/pdfwriter/PdfTestUtil.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace qbx;
using namespace qbx::pdf;

namespace {

// Test fixture whose writer is built from a fixed clock and a random source seeded with 3, so
// output that depends on them repeats from run to run; clock and random are declared before w, so
// C++ constructs them first.
struct Writer : ::testing::Test {
    FixedClock clock = test::fixedClock();
    SeededRandom random{3};
    TPDFWriter w{clock, random};
    test::TempDir dir;

    // Saves the whole document into the fixture's temporary folder, fails the test if saving
    // fails, and returns the file's bytes for searching.
    std::string save() {
        const std::string path = dir.file("w.pdf");
        EXPECT_TRUE(w.SaveToFile(path));
        return test::readFile(path);
    }
    // Rendered text of one indirect object, read from the document in memory without saving.
    std::string text(uint32_t number) {
        return objectText(w.document().indirect(number));
    }
};

} // namespace

TEST_F(Writer, NamedPageSizes) {
    struct Case {
        const char* name;
        const char* width;
        const char* height;
    };
    // Letter is 8.5 × 11 in, so in points it is 8.5 × 72 = 612 by 11 × 72 = 792. Names match
    // regardless of case and surrounding spaces, and the word landscape before or after a name
    // swaps width and height.
    const Case cases[] = {
        {"Letter", "612", "792"},
        {"A4", "595.2755", "841.8897"},
        {"a4 landscape", "841.8897", "595.2755"},
        {"Ledger Landscape", "1224", "792"}, // landscape already: never swapped
        {"  landscape legal ", "1008", "612"},
        {"DL", "311.811", "623.622"},
    };
    // Unit 0 reads boxes in points, the unit the expected strings are written in.
    w.SetMeasurementUnits(0);
    for (const Case& c : cases) {
        ASSERT_TRUE(w.SetPageSize(c.name)) << c.name;
        EXPECT_EQ(formatNumber(w.GetPageBox(1, 2)), c.width) << c.name;
        EXPECT_EQ(formatNumber(w.GetPageBox(1, 3)), c.height)
            << c.name;
    }
    // An unknown name and an empty name both fail and leave the page at the last good size, DL
    // here.
    EXPECT_FALSE(w.SetPageSize("Quarto"));
    EXPECT_FALSE(w.SetPageSize(""));
    EXPECT_EQ(formatNumber(w.GetPageBox(1, 2)), "311.811"); // unchanged by the failures
}

TEST_F(Writer, PageBoxInUnitsFromEachOrigin) {
    w.SetPageSize("Letter");
    // With unit 2 the Letter page reads in inches (612 / 72 = 8.5), and with origin 1 the vertical
    // readings count down from the top edge, so the top reads 0 and the bottom 11.
    w.SetMeasurementUnits(2);
    w.SetOrigin(1);
    EXPECT_DOUBLE_EQ(w.GetPageBox(1, 2), 8.5);
    EXPECT_NEAR(w.GetPageBox(1, 1), 0, 1e-12);  // top
    EXPECT_NEAR(w.GetPageBox(1, 5), 11, 1e-12); // bottom
    // Origin 0 counts up from the bottom instead, so the same top edge now reads 11.
    w.SetOrigin(0);
    EXPECT_NEAR(w.GetPageBox(1, 1), 11, 1e-12);
    EXPECT_NEAR(w.GetPageBox(2, 5), 0, 1e-12);
    w.SetOrigin(3);
    EXPECT_NEAR(w.GetPageBox(5, 0), 8.5, 1e-12); // no ArtBox: falls back to CropBox
    EXPECT_NEAR(w.GetPageBox(5, 4), 0, 1e-12);
    w.SetOrigin(7); // means 0
    EXPECT_NEAR(w.GetPageBox(1, 0), 0, 1e-12);
    // Unit 1 is millimetres: 8.5 in × 25.4 = 215.9.
    w.SetMeasurementUnits(1);
    EXPECT_NEAR(w.GetPageBox(1, 2), 215.9, 1e-9);
    // A box number of 0 or an index past 5 yields 0 rather than an error.
    EXPECT_EQ(w.GetPageBox(0, 2), 0);
    EXPECT_EQ(w.GetPageBox(1, 6), 0);
}

TEST_F(Writer, SetPageDimensionsConvertsUnits) {
    w.SetMeasurementUnits(2);
    // In inches, 8.5 × 11 becomes 612 × 792 points, written to both the MediaBox and the CropBox
    // of page object 2.
    ASSERT_TRUE(w.SetPageDimensions(8.5, 11));
    EXPECT_NE(text(2).find("/MediaBox [ 0 0 612 792 ]\n/CropBox [ 0 0 612 792 ]"),
              std::string::npos);
    // A NaN dimension is refused, and the earlier size stays.
    EXPECT_FALSE(w.SetPageDimensions(std::nan(""), 11));
    EXPECT_DOUBLE_EQ(w.GetPageBox(1, 2), 8.5);
}

TEST_F(Writer, NewPagesNumbersAndLimits) {
    // A count of 0 and one too large both add nothing and return 0; a new document holds one page
    // and five objects.
    EXPECT_EQ(w.NewPages(0), 0);
    EXPECT_EQ(w.NewPages(100000), 0);
    EXPECT_EQ(w.PageCount(), 1);
    EXPECT_EQ(w.document().objects.size(), 5u);
    w.SetPageSize("A4");
    // NewPages returns the new page count, 1 + 39 = 40, and the added pages take the A4 size set
    // just before.
    ASSERT_EQ(w.NewPages(39), 40);
    // Page k is object 2k + 2, its content 2k + 3.
    EXPECT_EQ(text(6).substr(0, 50), "<<\n/Type /Page\n/Parent 1 0 R\n/MediaBox [ 0 0 595.2");
    EXPECT_NE(text(6).find("/Rotate 0\n/Resources <<\n/ProcSet"), std::string::npos);
    EXPECT_NE(text(6).find("/Contents [ 7 0 R ]"), std::string::npos);
    EXPECT_NE(text(82).find("/Contents [ 83 0 R ]"), std::string::npos);
    // Adding pages selects the first one added, page 2.
    EXPECT_EQ(w.document().selectedPage, 2);
    const std::string root = text(1);
    EXPECT_NE(root.find("/Count 40"), std::string::npos);
    // Walks the lines of the page tree from /Kids onward and checks that none is longer than 90
    // characters, so the 40 page references are spread over several lines; lines ending in the
    // dictionary's last four bytes are not checked.
    size_t start = root.find("/Kids [");
    for (size_t nl; (nl = root.find('\n', start)) != std::string::npos && nl < root.size() - 4;
         start = nl + 1)
        EXPECT_LE(nl - start, 90u);
    // Page 41 does not exist, so selection fails and stays on page 2.
    EXPECT_FALSE(w.SelectPage(41));
    EXPECT_EQ(w.document().selectedPage, 2);
    EXPECT_TRUE(w.SelectPage(40));
    test::TempDir d;
    ASSERT_TRUE(w.SaveToFile(d.file("40.pdf")));
    test::expectReadersAccept(d.file("40.pdf"));
}

TEST_F(Writer, LongContentGetsASecondStream) {
    w.AddStandardFont(0);
    const std::string line(200, 'x');
    // Each DrawText adds a 200-character line; 2700 of them make about 540,000 bytes of content on
    // page 1.
    for (int i = 0; i < 2700; ++i) // about 540 kB of text
        w.DrawText(line, 10, 10);
    const size_t before = w.document().objects.size();
    // Leaving the filled page adds one object to the document; the content is then held in two
    // streams, and painter is empty.
    w.SelectPage(1);
    EXPECT_EQ(w.document().objects.size(), before + 1);
    EXPECT_EQ(w.document().contentStreams.size(), 2u);
    EXPECT_EQ(w.document().painter, "");
}

TEST_F(Writer, CompressContentOnceWithKeyOrder) {
    w.SetMeasurementUnits(1);
    w.SetOrigin(1);
    w.AddStandardFont(0);
    w.SetTextSize(10);
    // The out-of-range blue component 2 is written as 1 in the rg operator.
    w.SetTextColor(0, 0, 2);
    // The graphics state later shows ca and CA of 1 − 0.30 = 0.7, so 30 is taken as a percentage;
    // 101 is out of range and refused.
    ASSERT_TRUE(w.SetTransparency(30));
    EXPECT_FALSE(w.SetTransparency(101));
    // In millimetres with the top origin, x = 5 × 72 / 25.4 = 14.1732 points, and y, counted from
    // the top, lands near the 792-point top edge at 777.8267.
    ASSERT_TRUE(w.DrawText("stamp (1)", 5, 5));
    TPDFStream* s = w.document().contentStreams.back();
    const std::string plain = s->data;
    EXPECT_NE(plain.find("/vTKZGS"), std::string::npos);
    // The parentheses inside the string come out escaped with backslashes in the Tj operand.
    EXPECT_NE(plain.find(" 10 Tf\n0 0 1 rg\nBT\n1 0 0 1 14.1732 777.8267 Tm\n(stamp \\(1\\)) Tj\nET\n"),
              std::string::npos)
        << plain;
    // After compression the stream dictionary carries the compressed length and the FlateDecode
    // filter, and inflating the data gives back the plain operators exactly.
    w.CompressContent();
    EXPECT_EQ(objectText(s->dict), "<<\n/Length " + std::to_string(s->data.size()) +
                                       "\n/LC /vTKZ\n/Filter /FlateDecode\n>>\n");
    EXPECT_EQ(inflateBytes(s->data), plain);
    const std::string once = s->data;
    // A second call leaves the compressed bytes as they are, so the data is never deflated twice.
    w.CompressContent();
    EXPECT_EQ(s->data, once);
    const std::string pdf = save();
    // The saved file holds the graphics state named in the content, and font 0 as Courier with
    // WinAnsiEncoding.
    EXPECT_NE(pdf.find("/ExtGState <<\n/vTKZGS"), std::string::npos);
    EXPECT_NE(pdf.find("/Type /ExtGState\n/SMask /None\n/ca 0.7\n/CA 0.7"), std::string::npos);
    EXPECT_NE(pdf.find("/BaseFont /Courier\n/Encoding /WinAnsiEncoding"), std::string::npos);
}

TEST_F(Writer, InformationKeysAndEncoding) {
    // Index 2 sets the title and 3 the subject; an empty value is accepted and writes no key,
    // which is why neither 3 nor 4 appears.
    w.SetInformation(1, "Vantrell Ltd");
    w.SetInformation(2, "Quillbox Document");
    EXPECT_TRUE(w.SetInformation(3, ""));
    EXPECT_TRUE(w.SetInformation(4, ""));
    w.SetInformation(5, "Vantrell Ltd");
    EXPECT_TRUE(w.SetInformation(6, "Vantrell Ltd"));
    // Both dates come from the fixture's fixed clock, so the whole dictionary can be compared as
    // exact text, keys in this order.
    EXPECT_EQ(text(4), "<<\n/Producer (Vantrell Ltd)\n/Creator (Vantrell Ltd)\n"
                       "/CreationDate (D:20260315101112+01'00')\n"
                       "/ModDate (D:20260315101112+01'00')\n"
                       "/Author (Vantrell Ltd)\n/Title (Quillbox Document)\n>>\n");
    // Euro 0x80 becomes PDFDocEncoding 0xA0; parentheses and a final backslash escaped.
    EXPECT_TRUE(w.SetInformation(2, "Price \u20AC5 (net) \\"));
    EXPECT_NE(text(4).find("/Title (Price \xA0" "5 \\(net\\) \\\\)"), std::string::npos);
    // GetInformation returns the text as it was given, in UTF-8, not the encoded bytes.
    EXPECT_EQ(w.GetInformation(2), "Price \u20AC5 (net) \\");
    // Text Windows-1252 cannot hold goes out as UTF-16BE with its byte-order mark.
    EXPECT_TRUE(w.SetInformation(2, "Zeugnis \u0141\u00F3d\u017A \U0001F600"));
    // Ł is U+0141, so its UTF-16BE form is the mark FE FF followed by 01 41.
    EXPECT_EQ(toPdfText("\u0141"), std::string("\xFE\xFF\x01\x41", 4));
    EXPECT_EQ(w.GetInformation(2), "Zeugnis \u0141\u00F3d\u017A \U0001F600");
    EXPECT_TRUE(w.SetInformation(3, "x"));
    EXPECT_TRUE(w.SetInformation(3, "")); // removes it again
    EXPECT_EQ(text(4).find("/Subject"), std::string::npos);
    // Index 7 is out of range: the call fails and LastError reports 202.
    EXPECT_FALSE(w.SetInformation(7, "x"));
    EXPECT_EQ(w.LastError(), 202);
    // Index 0 sets the version in the file header; 1.7 is refused, while 1.3 is accepted and
    // written as %PDF-1.3.
    EXPECT_FALSE(w.SetInformation(0, "1.7"));
    EXPECT_TRUE(w.SetInformation(0, "1.3"));
    EXPECT_EQ(save().substr(0, 9), "%PDF-1.3\n");
}

TEST(PdfText, PermutationIsItsOwnInverseAndMatchesTable) {
    // Mapping each of the 256 bytes to PDFDocEncoding and back must give the same byte again.
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(pdfDocToWindows1252(windows1252ToPdfDoc((unsigned char)c)), c);
    int changed = 0;
    for (int c = 0; c < 256; ++c)
        changed += windows1252ToPdfDoc((unsigned char)c) != c;
    // Exactly 34 byte values differ between the two encodings, among them 0x80 to 0xA0 and 0xAD to
    // 0x9B.
    EXPECT_EQ(changed, 34);
    EXPECT_EQ(windows1252ToPdfDoc(0x80), 0xA0);
    EXPECT_EQ(windows1252ToPdfDoc(0xAD), 0x9B);
}

TEST(PdfText, PasswordsArePdfDocEncodingBytes) {
    // Each case pairs a password with its PDFDocEncoding bytes, or with nullopt when some
    // character has no byte there.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"plain", "plain"},
        {"\u20ACuro", "\xA0uro"},                  // the euro sign has its own byte
        {"caf\u00E9", "caf\xE9"},                   // Latin-1 letters stay
        {"\u2022\u2020\u2212\uFB01\u0141\u017E", "\x80\x81\x8A\x93\x95\x9E"},
        {"\u02D8\u02DC", "\x18\x1F"},             // the diacritics below the space
        {"caf\xE9", "caf\xE9"},                     // not UTF-8: taken as Windows-1252
        {"\x80uro", "\xA0uro"},
        {"\u043F\u0430\u0440\u043E\u043B\u044C", std::nullopt}, // Cyrillic
        {"a\u00A0b", std::nullopt},                  // no-break space: no byte
        {"a\u00ADb", std::nullopt},                  // soft hyphen: 0xAD is undefined
        {"tab\there", std::nullopt},                 // control characters
        {"\x7F", std::nullopt},
    };
    for (const auto& [text, bytes] : cases) {
        EXPECT_EQ(toPdfDocEncoding(text), bytes) << text;
        // pdfPasswordProblem is empty exactly when the encoding succeeds.
        EXPECT_EQ(pdfPasswordProblem(text).empty(), bytes.has_value()) << text;
    }
    // The place of the character, never the character: the message shows no part of it.
    EXPECT_EQ(pdfPasswordProblem("x\u043F\u0430"),
              "character 2 is not one PDF passwords can hold (they take Latin letters, digits "
              "and common signs)");
    // é takes two bytes in UTF-8 but one position here, so the tab after é, t and é is character
    // 4.
    EXPECT_EQ(pdfPasswordProblem("\u00E9t\u00E9\t"),
              "character 4 is a control character, which PDF passwords cannot hold (they take "
              "Latin letters, digits and common signs)");
}

TEST_F(Writer, PageModeIsReAddedLast) {
    w.SetPageMode(1);
    w.SetPageMode(7);
    // The second call replaces the page mode instead of adding another key, and /PageMode comes
    // after /Pages in the catalog.
    EXPECT_EQ(text(3), "<<\n/Type /Catalog\n/Pages 1 0 R\n/PageMode /UseNone\n>>\n");
}

TEST_F(Writer, OutlineItemsAreLinked) {
    w.SetPageSize("Letter");
    w.SetOrigin(1);
    w.SetMeasurementUnits(1);
    // Two new pages after the first make three, and page 2 is object 6.
    ASSERT_EQ(w.NewPages(2), 3);
    w.SelectPage(2);
    // With the top origin and point units, a y of 0 becomes 792 in the /XYZ destination.
    const uint32_t a = w.NewOutline(0, "One", 2, 0);
    ASSERT_NE(a, 0u);
    // The first outline item creates the root, whose /First and /Last both point to that single
    // item.
    const uint32_t root = w.document().outlineRoot;
    EXPECT_EQ(text(root), "<<\n/First " + std::to_string(a) + " 0 R\n/Last " +
                              std::to_string(a) + " 0 R\n/Count 1\n>>\n");
    EXPECT_EQ(text(a), "<<\n/Title (One)\n/Parent " + std::to_string(root) +
                           " 0 R\n/Dest [ 6 0 R /XYZ 0 792 0 ]\n>>\n");
    // Items added with parent 0 are appended at the top level and linked through /Prev and /Next;
    // the last one has no /Next.
    const uint32_t b = w.NewOutline(0, "Two", 3, 0);
    const uint32_t c = w.NewOutline(0, "Three", 1, 0);
    auto r = [](uint32_t n) { return std::to_string(n) + " 0 R"; };
    EXPECT_EQ(text(root), "<<\n/First " + r(a) + "\n/Last " + r(c) + "\n/Count 3\n>>\n");
    EXPECT_NE(text(a).find("/Dest [ 6 0 R /XYZ 0 792 0 ]\n/Next " + r(b) + "\n>>"),
              std::string::npos);
    EXPECT_NE(text(b).find("/Prev " + r(a) + "\n/Next " + r(c) + "\n>>"), std::string::npos);
    EXPECT_NE(text(c).find("/Prev " + r(b) + "\n>>"), std::string::npos);
    EXPECT_EQ(text(c).find("/Next"), std::string::npos);
    EXPECT_NE(text(3).find("/Outlines " + r(root)), std::string::npos);
    // An unknown parent number makes NewOutline return 0.
    EXPECT_EQ(w.NewOutline(12345, "bad parent", 1, 0), 0u);
    // A page that does not exist: the number page - 1 stands in for the reference.
    const uint32_t d = w.NewOutline(0, "Nowhere", 9, 0);
    EXPECT_NE(text(d).find("/Dest [ 8 /XYZ"), std::string::npos);
    const uint32_t child = w.NewOutline(a, "Child", 1, 0);
    // A child raises its parent's /Count to 1 and the root's to 5: four top-level items plus the
    // child.
    EXPECT_NE(text(a).find("/Count 1"), std::string::npos);
    EXPECT_NE(text(child).find("/Parent " + r(a)), std::string::npos);
    EXPECT_NE(text(root).find("/Count 5"), std::string::npos);
}

TEST_F(Writer, FailedSaveLeavesNoFileBehind) {
    EXPECT_FALSE(w.SaveToFile(dir.file("missing-folder/x.pdf")));
    // Each failure reports the system's error text through SaveError.
    EXPECT_EQ(w.SaveError(), "No such file or directory");
    std::filesystem::create_directory(dir.path() / "taken");
    dir.write("taken/inside", "x");
    EXPECT_FALSE(w.SaveToFile(dir.file("taken"))); // a folder stands there
    EXPECT_EQ(w.SaveError(), "Is a directory");
    std::filesystem::create_symlink("loop.pdf", dir.path() / "loop.pdf");
    EXPECT_FALSE(w.SaveToFile(dir.file("loop.pdf")));
    EXPECT_EQ(w.SaveError(), "Too many levels of symbolic links");
    // Only the folder and the link made by the test remain, so failed saves leave no temporary or
    // partial file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              2);
}

TEST_F(Writer, ReplacingKeepsPermissionBitsAndFollowsLinks) {
    namespace fs = std::filesystem;
    // A private file stays private.
    dir.write("private.pdf", "old");
    fs::permissions(dir.path() / "private.pdf", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(w.SaveToFile(dir.file("private.pdf")));
    // The replaced file keeps owner-only read and write rather than taking new permissions.
    EXPECT_EQ(fs::status(dir.path() / "private.pdf").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    test::expectReadersAccept(dir.file("private.pdf"));

    // A link to a file in another folder: the target gets the new file, the link stays, and
    // the temporary file was made beside the target, on its file system.
    fs::create_directory(dir.path() / "real");
    dir.write("real/target.pdf", "old");
    fs::create_symlink("real/target.pdf", dir.path() / "link.pdf");
    fs::create_symlink(dir.path() / "link.pdf", dir.path() / "link2.pdf"); // a chain
    // Saving through two links writes the final target, and both links remain links.
    ASSERT_TRUE(w.SaveToFile(dir.file("link2.pdf")));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.pdf"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link2.pdf"));
    EXPECT_EQ(dir.read("real/target.pdf").substr(0, 8), "%PDF-1.4");
    // A link to a file not there yet makes that file.
    fs::create_symlink("real/new.pdf", dir.path() / "dangling.pdf");
    ASSERT_TRUE(w.SaveToFile(dir.file("dangling.pdf")));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling.pdf"));
    EXPECT_TRUE(dir.exists("real/new.pdf"));
    // No name containing .part is left anywhere under the folder after the saves.
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
}

TEST_F(Writer, CannotReplaceIsDecidedWithoutWriting) {
    namespace fs = std::filesystem;
    dir.write("old.pdf", "old");
    fs::create_directory(dir.path() / "folder.pdf");
    fs::create_symlink("loop.pdf", dir.path() / "loop.pdf");
    fs::create_symlink("folder.pdf", dir.path() / "to-folder.pdf");
    const std::pair<const char*, const char*> cases[] = {
        {"new.pdf", ""},
        {"old.pdf", ""},
        {"folder.pdf", "Is a directory"},
        {"to-folder.pdf", "Is a directory"},
        {"loop.pdf", "Too many levels of symbolic links"},
        {"missing/x.pdf", "No such file or directory"},
    };
    // CannotReplace returns an empty string when the path can be written and the system's error
    // text otherwise; a link to a folder is judged by the folder.
    for (const auto& [name, why] : cases)
        EXPECT_EQ(TPDFWriter::CannotReplace(dir.file(name)), why) << name;
    // Checking wrote nothing: the old file keeps its bytes, no new file appeared, and the folder
    // still has its four entries.
    EXPECT_EQ(dir.read("old.pdf"), "old");
    EXPECT_FALSE(dir.exists("new.pdf"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4);
}

// Byte-exact output checked against golden files, and every golden file opened by qpdf and
// Poppler.
#include "quillbox/pdfwriter/TPDFWriter.h"
#include "tests/pdfwriter/PdfTestUtil.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace qbx;
using namespace qbx::pdf;

namespace {

struct Golden : ::testing::Test {
    FixedClock clock = test::fixedClock();
    SeededRandom random{7};
    test::TempDir dir;
    std::string out = dir.file("out.pdf");

    void check(const std::string& name, const std::string& password = {}) {
        test::expectGolden(out, name);
        test::expectReadersAccept(out, password);
    }
};

} // namespace

TEST_F(Golden, FreshOnePageDocument) {
    TPDFWriter w(clock, random);
    ASSERT_TRUE(w.SaveToFile(out));
    check("fresh.pdf");
    const std::string pdf = test::readFile(out);
    // Header of 15 bytes, then object 1; six cross-reference entries and "Size" 6.
    EXPECT_EQ(pdf.substr(0, 15), "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    EXPECT_EQ(pdf.substr(15, 8), "1 0 obj\n");
    EXPECT_NE(pdf.find("xref\n0 6\n0000000000 65535 f \n0000000015 00000 n \n"),
              std::string::npos);
    EXPECT_NE(pdf.find("trailer\n<<\n/Size 6\n/Root 3 0 R\n/Info 4 0 R\n/ID [ <"),
              std::string::npos);
    EXPECT_NE(pdf.find("/CreationDate (D:20260315101112+01'00')"), std::string::npos);
}

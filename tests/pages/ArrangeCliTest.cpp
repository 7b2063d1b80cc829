// quillbox-cli arrange over page folders written as a scan writes them.
#include "quillbox/imaging/JpegFile.h"
#include "quillbox/imaging/PageImage.h"
#include "quillbox/pages/PageStore.h"
#include "support/RunCommand.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qbx;

namespace {

// Pages told apart by their width: page k (from 1) is 100 + k pixels wide.
void writePages(const test::TempDir& dir, int n) {
    for (int k = 1; k <= n; ++k)
        imaging::SavePageImage(imaging::Image(100 + k, 40, imaging::PixelFormat::Bits24),
                               dir.file(pages::pageFileName(k)), 70);
}

// The pages (by the k they were written as) in the order of their new names from img0000.
std::vector<int> pagesInOrder(const test::TempDir& dir, int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i)
        out.push_back(dir.exists(pages::pageFileName(i))
                          ? imaging::readJpegInfo(dir.file(pages::pageFileName(i))).width - 100
                          : -1);
    return out;
}

const std::string cli = std::string(QBX_BIN_DIR) + "/quillbox-cli arrange ";

} // namespace

// Fronts 1-3 scanned, then the stack turned over: backs of sheets 3, 2, 1.
TEST(ArrangeCli, InterleavesAndReversesTheFolderAndRenumbersItsFiles) {
    const struct {
        const char* option;
        int pages;
        std::vector<int> order;
    } cases[] = {
        {"--interleave-reversed", 6, {1, 6, 2, 5, 3, 4}},
        {"--interleave", 6, {1, 4, 2, 5, 3, 6}},
        {"--reverse", 3, {3, 2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const test::TempDir dir;
        writePages(dir, c.pages);
        int status = 0;
        const std::string out =
            test::runCommand(cli + c.option + " " + dir.folder() + " 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(pagesInOrder(dir, c.pages), c.order);
        // Each twin went with its page.
        for (int i = 0; i < c.pages; ++i)
            EXPECT_TRUE(dir.exists(pages::pageFileName(i).substr(0, 7) + ".tif")) << i;
        EXPECT_FALSE(dir.exists(pages::pageFileName(c.pages)));
        if (c.order[1] == 6) {
            EXPECT_EQ(out.rfind("img0000.jpg <- img0001.jpg\nimg0001.jpg <- img0006.jpg\n", 0), 0u)
                << out;
        }
    }
}

TEST(ArrangeCli, AnOddCountOrAnUnreadablePageChangesNothing) {
    int status = 0;
    const test::TempDir odd;
    writePages(odd, 5);
    const std::string out =
        test::runCommand(cli + "--interleave " + odd.folder() + " 2>&1", &status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(out.find("even number of pages; 5 pages are chosen"), std::string::npos) << out;
    EXPECT_TRUE(odd.exists("img0001.jpg"));
    EXPECT_TRUE(odd.exists("img0005.jpg"));
    EXPECT_FALSE(odd.exists("img0000.jpg"));

    const test::TempDir broken;
    writePages(broken, 4);
    broken.write("img0005.jpg", "not a picture");
    test::runCommand(cli + "--reverse " + broken.folder() + " 2>/dev/null", &status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(broken.read("img0005.jpg"), "not a picture");
    EXPECT_FALSE(broken.exists("img0000.jpg"));

    test::runCommand(cli + broken.folder() + " 2>/dev/null", &status);
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

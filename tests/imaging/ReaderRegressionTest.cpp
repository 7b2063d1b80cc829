#include "quillbox/imaging/BmpFile.h"
#include "quillbox/imaging/PnmFile.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace qbx::imaging;

// Every seed and every input the reader fuzzer once failed on goes through both readers the way
// the fuzzer sends it: it must either read or throw ImageError.
TEST(ReaderRegression, FuzzSeedsAndFindingsReadOrFailCleanly) {
    int files = 0;
    for (const char* folder : {"fuzz-seeds", "fuzz-regressions"}) {
        for (const auto& entry : std::filesystem::directory_iterator(
                 std::filesystem::path(QBX_TEST_DATA) / "imaging" / folder)) {
            if (!entry.is_regular_file() || entry.path().filename() == "README.md")
                continue;
            ++files;
            const std::string path = entry.path().string();
            SCOPED_TRACE(path);
            for (auto reader : {&readBmp, &readPnm}) {
                try {
                    Image image = reader(path);
                    EXPECT_FALSE(image.empty());
                } catch (const ImageError& e) {
                    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
                }
            }
        }
    }
    EXPECT_GT(files, 0);
}

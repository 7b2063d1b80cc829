// Codes Group 4 twins as JBIG2 on one core: for each TIFF given, its size, the JBIG2 stream's
// size and the best of three processor times of coding and of reading the twin. Built and run by jbig2_bench.sh.
#include "bench/CpuTime.h"
#include "quillbox/imaging/Jbig2Encoder.h"
#include "quillbox/imaging/TiffFile.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

using namespace qbx::imaging;

int main(int argc, char** argv) {
    // One line a file: tiff-bytes jbig2-bytes encode-ms read-ms (the read of the twin, which
    // a PDF run also does, is timed on its own).
    for (int i = 1; i < argc; ++i) {
        Image twin;
        const double bestRead = qbx::bench::bestMs([&] { twin = readTiff(argv[i]); }, 3);
        std::size_t bytes = 0;
        const double best = qbx::bench::bestMs([&] { bytes = encodeJbig2(twin).size(); }, 3);
        std::printf("%ju %zu %.2f %.2f\n", std::filesystem::file_size(argv[i]), bytes, best,
                    bestRead);
    }
    return 0;
}

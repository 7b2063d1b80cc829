// Codes Group 4 twins as JBIG2 on one core: for each TIFF given, its size, the JBIG2 stream's
// size and the best of three processor times of coding and of reading the twin. Built and run by jbig2_bench.sh.
#include "quillbox/imaging/Jbig2Encoder.h"
#include "quillbox/imaging/TiffFile.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

using namespace qbx::imaging;

static double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
    // One line a file: tiff-bytes jbig2-bytes encode-ms read-ms (the read of the twin, which
    // a PDF run also does, is timed on its own).
    for (int i = 1; i < argc; ++i) {
        Image twin;
        double bestRead = 1e9;
        for (int run = 0; run < 3; ++run) {
            const double start = cpuMs();
            twin = readTiff(argv[i]);
            bestRead = std::min(bestRead, cpuMs() - start);
        }
        double best = 1e9;
        std::size_t bytes = 0;
        for (int run = 0; run < 3; ++run) {
            const double start = cpuMs();
            bytes = encodeJbig2(twin).size();
            best = std::min(best, cpuMs() - start);
        }
        std::printf("%ju %zu %.2f %.2f\n", std::filesystem::file_size(argv[i]), bytes, best,
                    bestRead);
    }
    return 0;
}

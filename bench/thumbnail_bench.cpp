// Times LoadPageThumbnail against a full decode of the same page JPEG: the quarter-scale decode
// alone, the first load that also fills the thumbnail cache, and the later loads that read it.
// Built and run by encode_bench.sh.
#include "bench/CpuTime.h"
#include "quillbox/imaging/JpegFile.h"
#include "quillbox/imaging/PageImage.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <stdlib.h>
#include <string>

using namespace qbx::imaging;

using qbx::bench::bestMs;

int main(int argc, char** argv) {
    // A cache of our own: the first load of a page fills it, every later one reads from it.
    char folder[] = "/tmp/qbx-thumbnail-cache.XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string root = folder;
    double plain = 0, cold = 0, warm = 0, full = 0;
    int round = 0;
    for (int i = 1; i < argc; ++i) {
        plain += bestMs([&] { (void)LoadPageThumbnail(argv[i], nullptr); });
        // Every run a fresh cache folder: decode plus storing the entry.
        cold += bestMs([&] {
            ThumbnailCache fresh(root + "/" + std::to_string(round++));
            (void)LoadPageThumbnail(argv[i], &fresh);
        });
        ThumbnailCache cache(root + "/shared");
        (void)LoadPageThumbnail(argv[i], &cache);
        warm += bestMs([&] { (void)LoadPageThumbnail(argv[i], &cache); });
        full += bestMs([&] { (void)readJpeg(argv[i]); });
    }
    std::filesystem::remove_all(root);
    const int n = argc - 1;
    std::printf("  %-40s %8.1f\n", "full decode, readJpeg (cpu)", full / n);
    std::printf("  %-40s %8.1f %7.2fx\n", "quarter-scale decode, no cache (cpu)", plain / n,
                plain / full);
    std::printf("  %-40s %8.1f %7.2fx\n", "first load, decode + store (cpu)", cold / n, cold / full);
    std::printf("  %-40s %8.1f %7.2fx (at most 0.33 wanted)\n", "later loads, from the cache (cpu)",
                warm / n, warm / full);
    return 0;
}

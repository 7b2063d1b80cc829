// Times LoadPageThumbnail (quarter-scale DCT decode) against a full decode of the same page
// JPEG, and djpeg's full decode for reference. Built and run by encode_bench.sh.
#include "quillbox/imaging/JpegFile.h"
#include "quillbox/imaging/PageImage.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

using namespace qbx::imaging;

// Processor time, not wall time: on a shared machine the wall clock mostly measures the others.
static double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static double bestMs(const std::function<void()>& f) {
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        const double start = cpuMs();
        f();
        best = std::min(best, cpuMs() - start);
    }
    return best;
}

int main(int argc, char** argv) {
    double thumb = 0, full = 0;
    for (int i = 1; i < argc; ++i) {
        thumb += bestMs([&] { (void)LoadPageThumbnail(argv[i]); });
        full += bestMs([&] { (void)readJpeg(argv[i]); });
    }
    const int n = argc - 1;
    std::printf("  %-34s %8.1f\n  %-34s %8.1f\n  %-34s %7.2fx (at most 0.33 wanted)\n",
                "LoadPageThumbnail (cpu)", thumb / n, "full decode, readJpeg (cpu)", full / n,
                "thumbnail / full decode", thumb / full);
    return 0;
}

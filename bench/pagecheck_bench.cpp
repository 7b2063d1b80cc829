// The feed check's cost per scanned page: the signature of the new page's one-bit twin and its
// comparison with the two pages before it, on 200-dpi A4 invoice pages of one template (every
// other page a sheet fed again, turned and shifted, so both outcomes are timed). Reading the twin
// back from its file is shown apart: the window and quillbox-cli read the new page's twin once,
// and never an earlier page's while the guard still holds its signature.
// Run by pagecheck_bench.sh.
#include "bench/CpuTime.h"
#include "quillbox/imaging/Dither.h"
#include "quillbox/imaging/PageCheck.h"
#include "quillbox/imaging/TiffFile.h"
#include "tests/imaging/FormPages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <stdlib.h>
#include <string>
#include <vector>

using namespace qbx;

using qbx::bench::bestMs;

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;
    char folder[] = "/tmp/qbx-pagecheck-bench.XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    std::vector<imaging::Image> twins;
    for (int i = 0; i < pages; ++i) {
        test::FormSheet sheet;
        sheet.content = unsigned(i % 2 ? i - 1 : i);
        sheet.paperTone = 236 + 3 * (i % 6);
        if (i % 2) {
            sheet.turnDegrees = i % 4 == 1 ? 0.7 : -0.7;
            sheet.shiftX = 8;
            sheet.shiftY = -6;
        }
        twins.push_back(imaging::ditherFloydSteinberg(test::paintFormSheet(sheet)));
    }
    const std::string twinFile = std::string(folder) + "/twin.tif";
    imaging::writeTiffG4(twins[0], twinFile);

    std::vector<imaging::PageSignature> signatures(static_cast<std::size_t>(pages));
    double sign = 0, compare = 0, read = 0, worst = 0;
    int comparisons = 0;
    for (int i = 0; i < pages; ++i) {
        const double s = bestMs([&] {
            signatures[std::size_t(i)] = imaging::makePageSignature(twins[std::size_t(i)]);
        });
        double c = 0;
        for (int back : {1, 2}) {
            if (i - back < 0)
                continue;
            c += bestMs([&] {
                (void)imaging::pageSimilarity(signatures[std::size_t(i)],
                                              signatures[std::size_t(i - back)]);
            });
            ++comparisons;
        }
        sign += s;
        compare += c;
        if (i >= 2)
            worst = std::max(worst, s + c);
    }
    read = bestMs([&] { (void)imaging::readTiff(twinFile); });
    std::filesystem::remove_all(folder);

    const double perCompare = compare / comparisons;
    std::printf("feed check of %d pages, 200 dpi A4, one-bit twins (cpu time, best of 5)\n", pages);
    std::printf("  %-44s %8.2f ms\n", "signature of a page", sign / pages);
    std::printf("  %-44s %8.2f ms\n", "one comparison", perCompare);
    std::printf("  %-44s %8.2f ms (at most 5 wanted)\n", "a page: signature + two comparisons",
                sign / pages + 2 * perCompare);
    std::printf("  %-44s %8.2f ms\n", "the slowest page", worst);
    std::printf("  %-44s %8.2f ms\n", "reading the new page's twin (apart)", read);
    return 0;
}

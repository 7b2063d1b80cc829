// The cost of the checks made on each scanned page's one-bit twin, 200-dpi A4 pages of text
// painted as in the tests: the blank check, the orientation check (Leptonica, with Tesseract's
// orientation model when Leptonica is not sure), the skew measurement, and making the twin
// straight for a black-and-white PDF. Processor time, one thread, best of 3 a page. The twins
// are also written to a folder (argument 2) for geometry_bench.sh to time Tesseract's own
// orientation detection on the same pages beside ours.
// Run by geometry_bench.sh.
#include "bench/CpuTime.h"
#include "quillbox/imaging/BlankCheck.h"
#include "quillbox/imaging/Dither.h"
#include "quillbox/imaging/TiffFile.h"
#include "quillbox/imaging/Transform.h"
#include "quillbox/ocr/PageGeometry.h"
#include "tests/ocr/GeometryPages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace qbx;
using qbx::bench::bestMs;

namespace {

struct Cost {
    double total = 0, worst = 0;
    int n = 0;
    void add(double ms) {
        total += ms;
        worst = std::max(worst, ms);
        ++n;
    }
    void print(const char* what, double wanted) const {
        if (wanted > 0)
            std::printf("  %-40s %7.2f ms mean %7.2f ms worst (at most %g wanted)\n", what,
                        total / n, worst, wanted);
        else
            std::printf("  %-40s %7.2f ms mean %7.2f ms worst\n", what, total / n, worst);
    }
};

} // namespace

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::string out = argc > 2 ? argv[2] : "";
    Cost blank, orient, orientSure, photos, skew, straighten;
    int right = 0, byTesseract = 0, photoTurned = 0;
    double skewError = 0;
    for (int i = 0; i < pages; ++i) {
        const double slant = (i % 2 ? -1 : 1) * (0.5 + 0.35 * i);
        const imaging::Image upright =
            imaging::ditherFloydSteinberg(test::paintProsePage(unsigned(100 + i)));
        const imaging::Image slanted =
            imaging::ditherFloydSteinberg(test::paintProsePage(unsigned(100 + i), slant));
        blank.add(bestMs([&] { (void)imaging::checkBlank(upright); }, 3));
        for (const int turn : {0, 90, 180, 270}) {
            const imaging::Image page = turn ? imaging::rotate(upright, turn) : upright;
            ocr::Orientation o;
            const double ms = bestMs([&] { o = ocr::checkOrientation(page); }, 3);
            orient.add(ms);
            right += o.sure && o.turned == turn;
            if (std::string(o.judge) == "tesseract")
                ++byTesseract;
            else
                orientSure.add(ms);
            if (!out.empty() && i < 3)
                imaging::writeTiffG4(page, out + "/page" + std::to_string(i) + "-" +
                                               std::to_string(turn) + ".tif");
        }
        const imaging::Image photo =
            imaging::ditherFloydSteinberg(test::paintPhotoPage(unsigned(100 + i)));
        ocr::Orientation p;
        photos.add(bestMs([&] { p = ocr::checkOrientation(photo); }, 3));
        photoTurned += p.sure && p.turned != 0;
        if (!out.empty() && i < 3)
            imaging::writeTiffG4(photo, out + "/photo" + std::to_string(i) + ".tif");
        ocr::Skew s;
        skew.add(bestMs([&] { s = ocr::measureSkew(slanted); }, 3));
        skewError = std::max(skewError, std::abs(s.degrees + slant));
        straighten.add(bestMs([&] { (void)ocr::straighten(slanted, s.degrees); }, 3));
    }
    std::printf("checks of %d pages of text, 200 dpi A4 one-bit twins (cpu time, one thread, "
                "best of 3)\n",
                pages);
    blank.print("blank check", 5);
    orient.print("orientation, every page", 60);
    if (orientSure.n)
        orientSure.print("  of which Leptonica alone", 0);
    std::printf("  %-40s %d of %d (%d by Tesseract's model)\n", "found the right way up", right,
                4 * pages, byTesseract);
    photos.print("orientation, photo pages without text", 60);
    std::printf("  %-40s %d of %d\n", "photos called turned", photoTurned, pages);
    skew.print("skew", 10);
    std::printf("  %-40s %7.2f degrees\n", "largest skew error", skewError);
    straighten.print("straight twin for a PDF (Make PDF)", 0);
    return 0;
}

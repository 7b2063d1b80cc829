// Group 4 twins written and read by libtiff's fax coder (as the writer and reader did before)
// against our own coder, on dithered 200-dpi A4 pages: processor time per page of writing the
// twin file row by row and of reading it back. Run by g4_bench.sh with the pages as PPM files,
// each group after a "--name" argument.
#include "bench/CpuTime.h"
#include "quillbox/imaging/Dither.h"
#include "quillbox/imaging/PnmFile.h"
#include "quillbox/imaging/TiffFile.h"

#include <tiffio.h>

#include <cstdio>
#include <filesystem>
#include <stdlib.h>
#include <string>
#include <vector>

using namespace qbx::imaging;
using qbx::bench::bestMs;

namespace {

// The writer as it was: the same tags, every row through TIFFWriteScanline.
void writeWithLibtiff(const Image& twin, const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        std::exit(1);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(twin.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(twin.height()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t{2147483647});
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 200.0);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 200.0);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_SOFTWARE, kTiffSoftware);
    // A fixed timestamp string, like the fixed stamp main passes to writeTiffG4, keeps any reading
    // of the clock out of the timed work of either writer.
    TIFFSetField(tif, TIFFTAG_DATETIME, "2026:01:01 00:00:00");
    // Each row is copied, one stride long, into a writable buffer because TIFFWriteScanline takes
    // a non-const pointer while the twin is const.
    std::vector<std::uint8_t> row(twin.stride());
    for (int y = 0; y < twin.height(); ++y) {
        std::copy(twin.row(y), twin.row(y) + row.size(), row.begin());
        // Rows go in order from 0 to height-1, since Group 4 codes each row against the one above
        // it and libtiff accepts compressed scanlines only in sequence.
        TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    TIFFClose(tif);
}

// The reader as it was: every row through TIFFReadScanline.
void readWithLibtiff(const std::string& path, Image& into) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        std::exit(1);
    // `into` must already have the twin's width and height in one-bit form; libtiff fills its rows
    // in place, in order, as a compressed strip reads only forward.
    for (int y = 0; y < into.height(); ++y)
        TIFFReadScanline(tif, into.row(y), static_cast<std::uint32_t>(y), 0);
    TIFFClose(tif);
}

// One group's sums over its pages: our file's size in KiB and the best-of-five times; main divides
// each by `pages` when it prints.
struct Totals {
    std::string name;
    int pages = 0;
    double kib = 0, writeTheirs = 0, writeOurs = 0, readTheirs = 0, readOurs = 0;
};

} // namespace

int main(int argc, char** argv) {
    // mkdtemp rewrites the six X's in place with a unique name, which is why the template is a
    // writable array and not a literal.
    char folder[] = "/tmp/qbx-g4-bench.XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string theirs = std::string(folder) + "/libtiff.tif";
    const std::string ours = std::string(folder) + "/ours.tif";
    qbx::LocalTime stamp;
    stamp.year = 2026;
    stamp.month = stamp.day = 1;
    std::vector<Totals> groups;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An argument starting with "--" opens a new group named after the dashes, e.g.
        // "--letters" gives "letters"; the files after it add to that group.
        if (arg.rfind("--", 0) == 0) {
            groups.push_back(Totals{arg.substr(2)});
            continue;
        }
        // Files given before any group name are gathered under "pages".
        if (groups.empty())
            groups.push_back(Totals{"pages"});
        Totals& t = groups.back();
        Image twin = ditherFloydSteinberg(readPnm(arg));
        twin.setDpi(200);
        t.writeTheirs += bestMs([&] { writeWithLibtiff(twin, theirs); });
        t.writeOurs += bestMs([&] { writeTiffG4(twin, ours, stamp); });
        // The one-bit image is allocated up front because the libtiff reader only fills existing
        // rows; our reader replaces the whole image.
        Image back(twin.width(), twin.height(), PixelFormat::Bits1);
        t.readTheirs += bestMs([&] { readWithLibtiff(theirs, back); });
        t.readOurs += bestMs([&] { back = readTiff(ours); });
        // The KiB column is the size of our writer's file, not libtiff's.
        t.kib += double(std::filesystem::file_size(ours)) / 1024;
        ++t.pages;
    }
    std::filesystem::remove_all(folder);
    std::printf("  %-22s %7s | %27s | %27s\n", "ms per page (cpu)", "", "write the twin",
                "read the twin");
    std::printf("  %-22s %7s | %8s %8s %9s | %8s %8s %9s\n", "pages", "KiB", "libtiff", "ours",
                "speed-up", "libtiff", "ours", "speed-up");
    for (const Totals& t : groups) {
        const double n = t.pages;
        // Speed-up is libtiff's time over ours: 6.00 ms against 2.00 ms prints 3.00x.
        std::printf("  %-22s %7.0f | %8.2f %8.2f %8.2fx | %8.2f %8.2f %8.2fx\n",
                    (t.name + " (" + std::to_string(t.pages) + ")").c_str(), t.kib / n,
                    t.writeTheirs / n, t.writeOurs / n, t.writeTheirs / t.writeOurs,
                    t.readTheirs / n, t.readOurs / n, t.readTheirs / t.readOurs);
    }
    std::printf("  targets: write at least 2x, read at least 1.6x faster on dithered pages\n");
    return 0;
}

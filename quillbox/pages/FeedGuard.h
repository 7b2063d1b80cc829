#pragma once

#include "quillbox/imaging/PageCheck.h"
#include "quillbox/pages/PageMark.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace qbx::pages {

// A sheet of paper, in inches.
struct Paper {
    double width = 0;
    double height = 0;
    bool operator==(const Paper&) const = default;
};
inline constexpr Paper kA4Paper{210 / 25.4, 297 / 25.4};
inline constexpr Paper kLetterPaper{8.5, 11.0};
// The longest common paper: what a feeder page is measured against when its paper is unknown.
inline constexpr Paper kLegalPaper{8.5, 14.0};

// The paper a feeder scan without the source's dialog asks the scanner for: with quickscan
// cropping to "Crop to" (1), A4 (2) or Letter (3) that paper (cropWidth x cropHeight for
// "Crop to"); otherwise the PDF's page size (Letter or A4: the stored one, else the desktop's).
Paper feederPaper(int cropChoice, double cropWidthInches, double cropHeightInches, bool pdfLetter);

// The length a feeder page is measured against: the height of the paper the scanner took as
// its area, or, when it took none (0: a device that cannot be told an area), Legal's.
double feedCheckInches(double askedHeightInches);

// The positions of the pages a new page at `index` (0-based) is compared with, nearest first.
// One side scanned: the page before and the one two back. Both sides: only the one two back,
// the same side of the sheet before; the page before is the other side of a sheet, which may
// well look the same (a form printed on both sides, two blank backs apart).
std::vector<int> feedCheckEarlier(int index, bool twoSided);

// Whether the page at `pageFile` looks blank, judged from its JPEG when it can be read, else
// from its one-bit twin (`twin`, or read from beside the page). Throws ImageError when neither
// can be read.
bool pageLooksBlank(const std::string& pageFile, const imaging::Image* twin = nullptr);

// Checks each scanned page against the pages before it: a repeat of one of them, or a page
// longer than its paper; and whether the page is blank. Keeps the signatures of the last few pages
// it has seen, so an earlier page's twin is read again only when it is new to the guard or has
// changed since. One thread.
class FeedGuard {
public:
    // The marks for the page just stored at `file` (its one-bit twin beside it). `earlier`: the
    // files of the pages to compare with, nearest first (feedCheckEarlier); the first that the
    // page repeats is named. `deliveredHeight` and `yDpi`: the page as the scanner delivered it,
    // before any crop; `paperInches` 0 skips the length check (flatbed scans). A twin that cannot
    // be read (also an earlier one) gives no repeat or blank mark; nothing is thrown. A blank
    // page is no repeat: blank backs share their holes and shadows without being one sheet.
    PageMark check(const std::string& file, const std::vector<std::string>& earlier,
                   int deliveredHeight, int yDpi, double paperInches);

private:
    struct Known {
        std::string twin;
        std::int64_t stamp = 0; // modification time, ns
        std::uintmax_t size = 0;
        std::shared_ptr<const imaging::PageSignature> signature;
        bool blank = false;
    };
    // Null when the page's twin cannot be read; `blank` (when given) tells whether it is blank.
    std::shared_ptr<const imaging::PageSignature> signatureOf(const std::string& pageFile,
                                                              bool* blank = nullptr);

    std::deque<Known> known_; // the most recent last
};

} // namespace qbx::pages

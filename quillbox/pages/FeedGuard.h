#pragma once

#include "quillbox/imaging/PageCheck.h"
#include "quillbox/pages/PageMark.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace qbx::pages {

// The paper a feeder page is measured against, in inches: with quickscan cropping to "Crop to"
// (1), A4 (2) or Letter (3) that paper (cropHeightInches for "Crop to"); otherwise, and when the
// source's own dialog was shown, the PDF's default page size (Letter or A4).
double feedPaperInches(bool quickscan, int cropChoice, double cropHeightInches, bool pdfLetter);

// Checks each scanned page against the pages before it: a repeat of one of them, or a page
// longer than its paper. Keeps the signatures of the last few pages it has seen, so an earlier
// page's twin is read again only when it is new to the guard or has changed since. One thread.
class FeedGuard {
public:
    // The marks for the page just stored at `file` (its one-bit twin beside it). `earlier`: the
    // files of the pages to compare with, nearest first (the page before, and the one before
    // that, which is the same side of a two-sided sheet); the first that the page repeats is
    // named. `deliveredHeight` and `yDpi`: the page as the scanner delivered it, before any crop;
    // `paperInches` 0 skips the length check (flatbed scans). A twin that cannot be read
    // (also an earlier one) gives no repeat mark; nothing is thrown.
    PageMark check(const std::string& file, const std::vector<std::string>& earlier,
                   int deliveredHeight, int yDpi, double paperInches);

private:
    struct Known {
        std::string twin;
        std::int64_t stamp = 0; // modification time, ns
        std::uintmax_t size = 0;
        std::shared_ptr<const imaging::PageSignature> signature;
    };
    // Null when the page's twin cannot be read.
    std::shared_ptr<const imaging::PageSignature> signatureOf(const std::string& pageFile);

    std::deque<Known> known_; // the most recent last
};

} // namespace qbx::pages

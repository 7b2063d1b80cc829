/*
 * Marks scanned pages as double feeds (delivered taller than the paper allows), as blank, or as
 * repeats of an earlier page by comparing signatures of each page's one-bit twin file. FeedGuard
 * caches the last few twins it read, keyed by path, modification time and size, so a page compared
 * several times is decoded once. The free functions choose the paper size, the height limit and
 * which earlier pages to compare against.
 */
#include "quillbox/pages/FeedGuard.h"

#include "quillbox/imaging/BlankCheck.h"
#include "quillbox/imaging/JpegFile.h"
#include "quillbox/imaging/PageImage.h"
#include "quillbox/imaging/TiffFile.h"

#include <exception>
#include <sys/stat.h>

namespace qbx::pages {

namespace {

// Pages kept: the new one and the two it is compared with, and one spare.
constexpr std::size_t kKnownPages = 4;

} // namespace

// cropChoice 1 uses the given size, 2 is A4, 3 is Letter, and any other value follows pdfLetter.
Paper feederPaper(int cropChoice, double cropWidthInches, double cropHeightInches, bool pdfLetter) {
    switch (cropChoice) {
    case 1:
        return {cropWidthInches, cropHeightInches};
    case 2:
        return kA4Paper;
    case 3:
        return kLetterPaper;
    default:
        return pdfLetter ? kLetterPaper : kA4Paper;
    }
}

// No asked height (zero or negative) falls back to the legal paper height.
double feedCheckInches(double askedHeightInches) {
    return askedHeightInches > 0 ? askedHeightInches : kLegalPaper.height;
}

// One-sided compares with index-1 and index-2; two-sided compares only with index-2, the same side
// of the sheet before. For example, index 5 two-sided gives {3}; index 0 gives none.
std::vector<int> feedCheckEarlier(int index, bool twoSided) {
    std::vector<int> earlier;
    for (int back = twoSided ? 2 : 1; back <= 2 && index - back >= 0; ++back)
        earlier.push_back(index - back);
    return earlier;
}

bool pageLooksBlank(const std::string& pageFile, const imaging::Image* twin) {
    // The page's own picture tells the other side's print showing through from ink; the twin
    // alone (its dither) cannot.
    try {
        return imaging::checkBlankPicture(imaging::readJpeg(pageFile)).blank();
    } catch (const imaging::ImageError&) {
        if (twin)
            return imaging::looksBlank(*twin);
        const std::string twinFile = imaging::twinPath(pageFile);
        struct stat st {};
        // Rethrows the JPEG's ImageError.
        if (::stat(twinFile.c_str(), &st) != 0)
            throw; // the page's own failure says more than a missing twin
        return imaging::looksBlank(imaging::readTiff(twinFile));
    }
}

std::shared_ptr<const imaging::PageSignature> FeedGuard::signatureOf(const std::string& pageFile,
                                                                     bool* blank) {
    const std::string twin = imaging::twinPath(pageFile);
    struct stat st {};
    if (::stat(twin.c_str(), &st) != 0)
        return nullptr;
    // Nanosecond time plus size identify a version of the twin; a rewritten file misses the cache.
    const std::int64_t stamp = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    for (const Known& k : known_)
        if (k.twin == twin && k.stamp == stamp && k.size == std::uintmax_t(st.st_size)) {
            if (blank)
                *blank = k.blank;
            return k.signature;
        }
    Known k{twin, stamp, std::uintmax_t(st.st_size), {}, false};
    try {
        const imaging::Image bits = imaging::readTiff(twin);
        k.signature =
            std::make_shared<const imaging::PageSignature>(imaging::makePageSignature(bits));
        k.blank = pageLooksBlank(pageFile, &bits);
    } catch (const std::exception&) {
        // A failure is not cached, so the twin is read again on the next call.
        return nullptr;
    }
    if (blank)
        *blank = k.blank;
    // The oldest entry is evicted first, which keeps at most kKnownPages entries.
    if (known_.size() >= kKnownPages)
        known_.pop_front();
    known_.push_back(k);
    return k.signature;
}

PageMark FeedGuard::check(const std::string& file, const std::vector<std::string>& earlier,
                          int deliveredHeight, int yDpi, double paperInches) {
    PageMark mark;
    // The double-feed mark is set before anything else, so it holds even when the page has no
    // signature.
    mark.doubleFeed = imaging::isOverlong(deliveredHeight, yDpi, paperInches);
    const auto page = signatureOf(file, &mark.blank);
    // Blank backs look alike (the same holes, the same shadow) without being the same sheet.
    if (!page || mark.blank)
        return mark;
    for (const std::string& other : earlier) {
        if (other.empty() || other == file)
            continue;
        const auto before = signatureOf(other);
        // The first match in the order given wins.
        if (before && imaging::looksRepeated(*page, *before)) {
            mark.repeatOf = other;
            break;
        }
    }
    return mark;
}

} // namespace qbx::pages

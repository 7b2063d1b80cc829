/*
 * Makes the store's pages upright and records their skew. Each check runs on the page's twin, read
 * through twinOf, never on the page itself. turnPagesUpright reads each listed page's twin and
 * asks ocr::checkOrientation how it lies, then rotates only pages found surely turned.
 * keepPageSkew measures one page's skew on its twin and stores it with setSkew.
 */
#include "quillbox/pages/PageUpright.h"

#include "quillbox/imaging/PageImage.h"
#include "quillbox/imaging/TiffFile.h"
#include "quillbox/ocr/PageGeometry.h"
#include "quillbox/pages/PageStore.h"

#include <cmath>
#include <exception>
#include <optional>

namespace qbx::pages {

namespace {

// ensureTwins runs before the read, so a missing twin is made first. Any exception while reading
// becomes nullopt, which callers count as an unreadable page.
std::optional<imaging::Image> twinOf(PageStore& store, int index) {
    const std::string file = store.page(index).fileName;
    store.ensureTwins({file});
    try {
        return imaging::readTiff(imaging::twinPath(file));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

UprightResult turnPagesUpright(PageStore& store, const std::vector<int>& positions,
                               const std::function<void(int done, int total)>& progress) {
    UprightResult result;
    const int total = int(positions.size());
    for (int i = 0; i < total; ++i) {
        if (progress)
            progress(i, total);
        const int index = positions[std::size_t(i)];
        const std::optional<imaging::Image> twin = twinOf(store, index);
        if (!twin) {
            result.unreadable.push_back(store.page(index).fileName);
            continue;
        }
        const ocr::Orientation o = ocr::checkOrientation(*twin);
        if (!o.sure || o.turned == 0)
            continue;
        // This undoes the turn found: a page found turned by 90 is rotated by 270, and the two add
        // up to a whole turn.
        store.RotatePage(index, 360 - o.turned);
        ++result.turned;
    }
    return result;
}

double keepPageSkew(PageStore& store, int index) {
    const std::optional<imaging::Image> twin = twinOf(store, index);
    if (!twin)
        return 0;
    const ocr::Skew skew = ocr::measureSkew(*twin);
    // An angle smaller in size than kSkewMin, or none found, is stored as 0.
    const double degrees = skew.found && std::abs(skew.degrees) >= ocr::kSkewMin ? skew.degrees : 0;
    store.setSkew(index, degrees);
    // The value returned is the one the store holds after setSkew.
    return store.page(index).skew;
}

} // namespace qbx::pages

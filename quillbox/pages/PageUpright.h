#pragma once

// Pages of the page store turned upright and measured for skew, judged on their twins
// (quillbox/ocr/PageGeometry.h).

#include <functional>
#include <string>
#include <vector>

namespace qbx::pages {

class PageStore;

struct UprightResult {
    int turned = 0;                      // pages found turned and turned upright
    std::vector<std::string> unreadable; // pages whose twin could not be read: left alone
};

// Turns each page at `positions` that is surely turned (sideways or upside down) upright, through
// PageStore::RotatePage; a page with too little text, or an unclear one, stays as it is. A twin
// still to be made is made first. `progress` (may be empty) is called before each page with its
// place among them (0-based) and their number. A rotation that fails throws as RotatePage does,
// the pages before it turned.
UprightResult turnPagesUpright(PageStore& store, const std::vector<int>& positions,
                               const std::function<void(int done, int total)>& progress = {});

// Measures page `index`'s skew on its twin and keeps it (PageStore::setSkew); a page with no
// clear angle keeps none. Returns the angle kept. A twin that cannot be read keeps nothing and
// returns 0; a pages.ini that cannot be written throws as setSkew does.
double keepPageSkew(PageStore& store, int index);

} // namespace qbx::pages

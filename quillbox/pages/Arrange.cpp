/*
 * Builds the page order for an Arrangement: Reverse lists n-1 down to 0, and interleaving pairs
 * each front s with its back. With n = 6, Interleave gives 0,3,1,4,2,5 and InterleaveReversed
 * gives 0,5,1,4,2,3.
 */
#include "quillbox/pages/Arrange.h"

#include "quillbox/common/Error.h"

#include <string>

namespace qbx::pages {

std::vector<int> arrangedOrder(Arrangement how, int n) {
    std::vector<int> order;
    if (n <= 0)
        return order;
    order.reserve(static_cast<std::size_t>(n));
    if (how == Arrangement::Reverse) {
        for (int i = n - 1; i >= 0; --i)
            order.push_back(i);
        return order;
    }
    // n of 0 or less returns an empty order before this check is reached.
    if (n % 2 != 0)
        throw Error("Interleaving needs as many backs as fronts, an even number of pages; " +
                    std::to_string(n) + " pages are chosen.");
    const int sheets = n / 2;
    for (int s = 0; s < sheets; ++s) {
        order.push_back(s);
        order.push_back(how == Arrangement::Interleave ? sheets + s : n - 1 - s);
    }
    return order;
}

} // namespace qbx::pages

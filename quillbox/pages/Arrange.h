#pragma once
// New orders for a run of pages: the two sides of a stack scanned one side at a time, or a stack
// fed the wrong way round.

#include <vector>

namespace qbx::pages {

enum class Arrangement {
    // The fronts, then the backs in the same order: front 1, back 1, front 2, back 2 ...
    Interleave,
    // The fronts, then the backs last sheet first (the stack turned over for the second run):
    // front 1, back 1, front 2, back 2 ...
    InterleaveReversed,
    // Last page first.
    Reverse,
};

// Which of the n pages goes to each place: result[i] is the page (0-based) at place i.
// Interleaving needs as many backs as fronts: an odd n throws qbx::Error, never a guess.
std::vector<int> arrangedOrder(Arrangement how, int n);

} // namespace qbx::pages

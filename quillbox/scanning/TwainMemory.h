#pragma once
// Movable memory blocks handed between the application and the source manager (the stand-in for
// GlobalAlloc/GlobalSize/GlobalFree). Both sides are in one process and use the same C heap, so
// a block allocated by one library is freed by the other. A handle points to a header that
// records the size; twainLock gives the data.

#include "quillbox/scanning/TwainTypes.h"

#include <cstdlib>
#include <cstring>

namespace qbx::scanning {

namespace detail {
struct alignas(16) BlockHeader {
    std::uint64_t magic;
    std::size_t size;
};
inline constexpr std::uint64_t kBlockMagic = 0x4b4c424e49415754ULL; // "TWAINBLK"

inline TW_HANDLE allocate(std::size_t size, bool zero) {
    const std::size_t total = sizeof(BlockHeader) + size;
    auto* h = static_cast<BlockHeader*>(zero ? std::calloc(1, total) : std::malloc(total));
    if (!h)
        return nullptr;
    h->magic = kBlockMagic;
    h->size = size;
    return h;
}
} // namespace detail

// A zero-filled block of size bytes; null when memory is short.
inline TW_HANDLE twainAlloc(std::size_t size) {
    return detail::allocate(size, true);
}

// A block of size bytes whose contents are left as they are (the caller fills all of it).
inline TW_HANDLE twainAllocUninitialised(std::size_t size) {
    return detail::allocate(size, false);
}

// Size of the block; 0 for null or for a pointer that is not one of our blocks.
inline std::size_t twainSize(TW_HANDLE h) {
    if (!h)
        return 0;
    const auto* b = static_cast<const detail::BlockHeader*>(h);
    return b->magic == detail::kBlockMagic ? b->size : 0;
}

inline void* twainLock(TW_HANDLE h) {
    return h ? static_cast<detail::BlockHeader*>(h) + 1 : nullptr;
}

inline void twainFree(TW_HANDLE h) {
    if (!h)
        return;
    auto* b = static_cast<detail::BlockHeader*>(h);
    b->magic = 0;
    std::free(b);
}

} // namespace qbx::scanning

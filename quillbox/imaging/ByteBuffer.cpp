#include "quillbox/imaging/ByteBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace qbx::imaging {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::uint8_t* allocate(std::size_t size) {
    if (size == 0)
        return nullptr;
    void* p;
    // Rounded up to whole huge pages, so only blocks of four and more, where that adds at most
    // a quarter: a thumbnail of a little over 256 KiB would otherwise hold 2 MiB.
    if (size >= kHugePage * 4) {
        std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
        p = std::aligned_alloc(kHugePage, rounded);
        if (p)
            ::madvise(p, rounded, MADV_HUGEPAGE); // a hint: failure changes nothing
    } else {
        p = std::malloc(size);
    }
    if (!p)
        throw std::bad_alloc();
    return static_cast<std::uint8_t*>(p);
}
} // namespace

ByteBuffer::ByteBuffer(std::size_t size, bool zero) : data_(allocate(size)), size_(size) {
    if (zero && size)
        std::memset(data_, 0, size);
}

ByteBuffer::~ByteBuffer() {
    std::free(data_);
}

ByteBuffer::ByteBuffer(const ByteBuffer& other) : data_(allocate(other.size_)), size_(other.size_) {
    if (size_)
        std::memcpy(data_, other.data_, size_);
}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) {
    if (this != &other) {
        ByteBuffer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

} // namespace qbx::imaging

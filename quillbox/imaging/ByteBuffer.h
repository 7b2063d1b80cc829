#pragma once

#include <cstddef>
#include <cstdint>

namespace qbx::imaging {

// A heap block of bytes for pixels and whole files. Blocks of 8 MiB and more are aligned to 2 MiB
// and asked to be backed by huge pages: a page picture touches tens of megabytes once, and
// faulting them in 4 KiB at a time costs more than the pixel work itself on some machines.
class ByteBuffer {
public:
    ByteBuffer() = default;
    // `size` bytes, zero-filled when `zero` is set, else left as they come. Throws
    // std::bad_alloc when the memory cannot be had.
    ByteBuffer(std::size_t size, bool zero);
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer& other);
    ByteBuffer& operator=(const ByteBuffer& other);
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace qbx::imaging

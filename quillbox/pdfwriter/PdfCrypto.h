#pragma once

// MD5 and RC4 as the PDF standard security handler and file identifiers use them; the
// algorithms come from Nettle.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qbx::pdf {

using Md5Digest = std::array<uint8_t, 16>;

class Md5 {
public:
    Md5();
    ~Md5();
    Md5& update(std::string_view bytes);
    Md5& update(const void* data, size_t size);
    Md5Digest digest(); // resets the context

private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

Md5Digest md5(std::string_view bytes);

// A running RC4 cipher: crypt() continues the key stream across calls.
class Rc4 {
public:
    Rc4(const uint8_t* key, size_t keySize);
    ~Rc4();
    void crypt(uint8_t* data, size_t size);
    void crypt(std::string& data) { crypt(reinterpret_cast<uint8_t*>(data.data()), data.size()); }

private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

std::string rc4(std::string_view key, std::string_view data);

} // namespace qbx::pdf

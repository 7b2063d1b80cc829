#pragma once

// MD5, RC4, SHA-2 and AES as the PDF standard security handler and file identifiers use
// them; the algorithms come from Nettle.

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

// SHA-256, SHA-384 or SHA-512 of `bytes` (bits: 256, 384 or 512).
std::string sha2(int bits, std::string_view bytes);

// AES-CBC encryption of whole blocks without padding; the key has 16 or 32 bytes, the IV 16,
// and data.size() is a multiple of 16.
std::string aesCbcNoPadding(std::string_view key, std::string_view iv, std::string_view data);

// AES-CBC as PDF strings and streams use it: the IV, then the data padded as PKCS #7 says
// (1 to 16 bytes of the padding's length), encrypted. Fed in pieces of any size.
class AesCbcWriter {
public:
    AesCbcWriter(const uint8_t* key, size_t keySize, const uint8_t iv[16]);
    ~AesCbcWriter();
    // The IV (on the first call) and every whole block encrypted so far.
    std::string update(std::string_view data);
    // The last, padded block.
    std::string finish();
    // The size of the output for `size` bytes of input.
    static uint64_t outputSize(uint64_t size) { return 16 + (size / 16 + 1) * 16; }

private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

std::string aesCbc(std::string_view key, std::string_view iv, std::string_view data);

// ISO 32000-2 algorithm 2.B: the 32-byte hash of a revision 6 password (its bytes after
// SASLprep) with an 8-byte salt and, for the owner password, the 48 bytes of U.
std::string hashR6(const std::string& password, const std::string& salt, const std::string& udata);

} // namespace qbx::pdf

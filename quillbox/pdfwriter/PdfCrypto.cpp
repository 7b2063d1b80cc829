/*
 * Wraps Nettle's MD5, RC4, SHA-2 and AES. Each wrapper keeps its Nettle state in a heap-allocated
 * Ctx, so the header needs no Nettle types. AES is used only to encrypt, in CBC mode. AesCbcWriter
 * streams padded output over many calls; aesCbcNoPadding handles whole blocks in one go. hashR6
 * builds on sha2 and aesCbcNoPadding.
 */
#include "quillbox/pdfwriter/PdfCrypto.h"

#include <nettle/aes.h>
#include <nettle/arcfour.h>
#include <nettle/cbc.h>
#include <nettle/md5.h>
#include <nettle/sha2.h>

#include <stdexcept>

namespace qbx::pdf {

struct Md5::Ctx {
    md5_ctx c;
};

Md5::Md5() : ctx_(std::make_unique<Ctx>()) { md5_init(&ctx_->c); }
Md5::~Md5() = default;

Md5& Md5::update(const void* data, size_t size) {
    md5_update(&ctx_->c, size, static_cast<const uint8_t*>(data));
    return *this;
}

Md5& Md5::update(std::string_view bytes) { return update(bytes.data(), bytes.size()); }

Md5Digest Md5::digest() {
    Md5Digest d{};
    md5_digest(&ctx_->c, d.size(), d.data());
    return d;
}

Md5Digest md5(std::string_view bytes) { return Md5().update(bytes).digest(); }

struct Rc4::Ctx {
    arcfour_ctx c;
};

Rc4::Rc4(const uint8_t* key, size_t keySize) : ctx_(std::make_unique<Ctx>()) {
    arcfour_set_key(&ctx_->c, keySize, key);
}
Rc4::~Rc4() = default;

// Encrypts and decrypts in place; the key stream carries on from the previous call.
void Rc4::crypt(uint8_t* data, size_t size) { arcfour_crypt(&ctx_->c, size, data, data); }

std::string rc4(std::string_view key, std::string_view data) {
    std::string out(data);
    Rc4(reinterpret_cast<const uint8_t*>(key.data()), key.size()).crypt(out);
    return out;
}

std::string sha2(int bits, std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    // Output is sized from bits before dispatch, e.g. 48 bytes for 384; other sizes throw.
    std::string out(size_t(bits / 8), '\0');
    auto* d = reinterpret_cast<uint8_t*>(out.data());
    if (bits == 256) {
        sha256_ctx c;
        sha256_init(&c);
        sha256_update(&c, bytes.size(), data);
        sha256_digest(&c, out.size(), d);
    } else if (bits == 384) {
        sha384_ctx c;
        sha384_init(&c);
        sha384_update(&c, bytes.size(), data);
        sha384_digest(&c, out.size(), d);
    } else if (bits == 512) {
        sha512_ctx c;
        sha512_init(&c);
        sha512_update(&c, bytes.size(), data);
        sha512_digest(&c, out.size(), d);
    } else {
        throw std::invalid_argument("sha2: no such digest size");
    }
    return out;
}

namespace {

// Nettle's AES with either key size behind one interface.
struct Aes {
    bool wide = false;
    aes128_ctx narrow;
    aes256_ctx broad;

    // A key size other than 16 or 32 bytes throws before either context is used.
    Aes(const uint8_t* key, size_t size) : wide(size == 32) {
        if (size == 16)
            aes128_set_encrypt_key(&narrow, key);
        else if (size == 32)
            aes256_set_encrypt_key(&broad, key);
        else
            throw std::invalid_argument("AES: the key has neither 16 nor 32 bytes");
    }
    // Encrypts in place and leaves the last ciphertext block in iv, so a later call continues the
    // same chain.
    void cbc(uint8_t* iv, size_t size, uint8_t* data) {
        if (wide)
            cbc_encrypt(&broad, reinterpret_cast<nettle_cipher_func*>(aes256_encrypt),
                        AES_BLOCK_SIZE, iv, size, data, data);
        else
            cbc_encrypt(&narrow, reinterpret_cast<nettle_cipher_func*>(aes128_encrypt),
                        AES_BLOCK_SIZE, iv, size, data, data);
    }
};

} // namespace

std::string aesCbcNoPadding(std::string_view key, std::string_view iv, std::string_view data) {
    if (iv.size() != AES_BLOCK_SIZE || data.size() % AES_BLOCK_SIZE != 0)
        throw std::invalid_argument("AES-CBC: not whole blocks");
    Aes aes(reinterpret_cast<const uint8_t*>(key.data()), key.size());
    // A working copy, so the caller's IV is not altered.
    uint8_t chain[AES_BLOCK_SIZE];
    std::copy(iv.begin(), iv.end(), chain);
    std::string out(data);
    aes.cbc(chain, out.size(), reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

struct AesCbcWriter::Ctx {
    Aes aes;
    uint8_t chain[AES_BLOCK_SIZE];
    std::string pending; // less than a block
    bool started = false;
    Ctx(const uint8_t* key, size_t size) : aes(key, size) {}
};

AesCbcWriter::AesCbcWriter(const uint8_t* key, size_t keySize, const uint8_t iv[16])
    : ctx_(std::make_unique<Ctx>(key, keySize)) {
    std::copy(iv, iv + AES_BLOCK_SIZE, ctx_->chain);
}
AesCbcWriter::~AesCbcWriter() = default;

std::string AesCbcWriter::update(std::string_view data) {
    std::string out;
    // The IV goes out once, as the first 16 bytes, ahead of any ciphertext.
    if (!ctx_->started) {
        out.assign(reinterpret_cast<const char*>(ctx_->chain), AES_BLOCK_SIZE);
        ctx_->started = true;
    }
    std::string& p = ctx_->pending;
    // Largest multiple of 16 within pending plus data: with 5 bytes pending and 30 new ones, 32
    // bytes are encrypted, 27 of them from data, and 3 stay pending.
    const size_t whole = (p.size() + data.size()) / AES_BLOCK_SIZE * AES_BLOCK_SIZE;
    if (whole == 0) {
        p.append(data);
        return out;
    }
    const size_t from = out.size();
    out += p;
    out.append(data.substr(0, whole - p.size()));
    p.assign(data.substr(whole - p.size()));
    // Encryption starts at from, so the IV prepended on the first call stays in plain form.
    ctx_->aes.cbc(ctx_->chain, whole, reinterpret_cast<uint8_t*>(out.data() + from));
    return out;
}

std::string AesCbcWriter::finish() {
    // Emits the IV if update was never called, and leaves fewer than 16 bytes pending.
    std::string out = update({});
    std::string& p = ctx_->pending;
    // pad is always 1 to 16: 13 pending bytes get 3 bytes of value 3, and an empty remainder gets
    // a full block of 16s.
    const size_t pad = AES_BLOCK_SIZE - p.size();
    p.append(pad, char(pad));
    const size_t from = out.size();
    out += p;
    p.clear();
    ctx_->aes.cbc(ctx_->chain, AES_BLOCK_SIZE, reinterpret_cast<uint8_t*>(out.data() + from));
    return out;
}

std::string aesCbc(std::string_view key, std::string_view iv, std::string_view data) {
    AesCbcWriter w(reinterpret_cast<const uint8_t*>(key.data()), key.size(),
                   reinterpret_cast<const uint8_t*>(iv.data()));
    std::string out = w.update(data);
    return out + w.finish();
}

std::string hashR6(const std::string& password, const std::string& salt, const std::string& udata) {
    std::string K = sha2(256, password + salt + udata);
    for (int round = 1;; ++round) {
        std::string K1;
        const std::string piece = password + K + udata;
        // K1 is 64 copies of piece, so its length is a multiple of 64 and thus whole AES blocks
        // for aesCbcNoPadding.
        K1.reserve(piece.size() * 64);
        for (int i = 0; i < 64; ++i)
            K1 += piece;
        const std::string E = aesCbcNoPadding(std::string_view(K).substr(0, 16),
                                              std::string_view(K).substr(16, 16), K1);
        // The first 16 bytes as a big-endian number modulo 3: the sum of the bytes modulo 3,
        // since 256 leaves 1.
        unsigned sum = 0;
        for (int i = 0; i < 16; ++i)
            sum += (unsigned char)E[size_t(i)];
        K = sha2(sum % 3 == 0 ? 256 : sum % 3 == 1 ? 384 : 512, E);
        // At least 64 rounds, then stops once E's last byte is at most round − 32 (32 at round
        // 64). K can reach 48 or 64 bytes after SHA-384 or SHA-512, hence the final cut to 32.
        if (round >= 64 && (unsigned char)E.back() <= unsigned(round - 32))
            break;
    }
    return K.substr(0, 32);
}

} // namespace qbx::pdf

#include "quillbox/settings/PasswordCipher.h"

#include <cstdlib>
#include <cstring>
#include <nettle/base64.h>
#include <nettle/blowfish.h>
#include <nettle/cfb.h>
#include <nettle/sha1.h>
#include <string.h>
#include <vector>

namespace qbx::settings {

namespace {

// Built-in default; kept as a fallback so files written by earlier builds stay readable.
constexpr const char* DefaultPassphrase = "quillbox";

struct CipherState {
    blowfish_ctx ctx{};
    uint8_t iv[BLOWFISH_BLOCK_SIZE]{};

    CipherState() {
        const std::string phrase = passwordPassphrase();
        uint8_t digest[SHA1_DIGEST_SIZE];
        sha1_ctx sha;
        sha1_init(&sha);
        sha1_update(&sha, phrase.size(), reinterpret_cast<const uint8_t*>(phrase.data()));
        sha1_digest(&sha, sizeof digest, digest);
        // A 160-bit key is never one of Blowfish's weak keys in practice; the return value only
        // reports that check, the key is set either way.
        (void)blowfish_set_key(&ctx, sizeof digest, digest);
        const uint8_t zero[BLOWFISH_BLOCK_SIZE] = {};
        blowfish_encrypt(&ctx, sizeof iv, iv, zero);
        explicit_bzero(digest, sizeof digest);
        explicit_bzero(&sha, sizeof sha);
    }
    ~CipherState() {
        explicit_bzero(&ctx, sizeof ctx);
        explicit_bzero(iv, sizeof iv);
    }
    CipherState(const CipherState&) = delete;
    CipherState& operator=(const CipherState&) = delete;
};

} // namespace

std::string passwordPassphrase() {
    const char* env = std::getenv("QUILLBOX_PASSPHRASE");
    return (env && *env) ? std::string(env) : std::string(DefaultPassphrase);
}

std::string EncryptPassword(std::string_view plain) {
    if (plain.empty())
        return {};
    CipherState cs;
    std::vector<uint8_t> out(plain.size());
    cfb8_encrypt(&cs.ctx, reinterpret_cast<nettle_cipher_func*>(blowfish_encrypt),
                 BLOWFISH_BLOCK_SIZE, cs.iv, plain.size(), out.data(),
                 reinterpret_cast<const uint8_t*>(plain.data()));
    std::string text(BASE64_ENCODE_RAW_LENGTH(out.size()), '\0');
    base64_encode_raw(text.data(), out.size(), out.data());
    explicit_bzero(out.data(), out.size());
    return text;
}

std::string DecryptPassword(std::string_view base64) {
    if (base64.empty())
        return {};
    std::vector<uint8_t> raw(BASE64_DECODE_LENGTH(base64.size()) + 1);
    base64_decode_ctx dctx;
    base64_decode_init(&dctx);
    size_t n = raw.size();
    if (!base64_decode_update(&dctx, &n, raw.data(), base64.size(), base64.data()) ||
        !base64_decode_final(&dctx))
        return {};
    CipherState cs;
    std::string plain(n, '\0');
    cfb8_decrypt(&cs.ctx, reinterpret_cast<nettle_cipher_func*>(blowfish_encrypt),
                 BLOWFISH_BLOCK_SIZE, cs.iv, n, reinterpret_cast<uint8_t*>(plain.data()),
                 raw.data());
    explicit_bzero(raw.data(), raw.size());
    return plain;
}

} // namespace qbx::settings

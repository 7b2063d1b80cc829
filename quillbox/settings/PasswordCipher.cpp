/*
 * Turns PDF passwords into the Base64 text kept in the settings file, and turns that text back
 * into passwords. Each call builds its own CipherState, which derives the Blowfish key and the
 * initial vector from the passphrase and wipes them when the call ends. EncryptPassword and
 * decipher run the same CFB-8 stream over that state. DecipherPassword adds a check that the
 * result looks like typed text, which tells a real password apart from the bytes a different
 * passphrase gives.
 */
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

// Key and initial vector for one call. Copying is deleted so only this one object holds the key
// material its destructor wipes.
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
        // The initial vector is the zero block enciphered once under the key. It is the same for
        // every password under one passphrase, so encrypting and decrypting rebuild it
        // identically.
        const uint8_t zero[BLOWFISH_BLOCK_SIZE] = {};
        blowfish_encrypt(&ctx, sizeof iv, iv, zero);
        // The digest is the raw key, so it is wiped along with the hash state.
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
    // CFB-8 is a stream mode with no padding, so the output is exactly as long as the input: a
    // 5-byte password gives 5 bytes, which Base64 makes into ((5+2)/3)*4 = 8 characters.
    std::vector<uint8_t> out(plain.size());
    // CFB uses the block cipher's forward function in both directions, which is why decipher
    // passes blowfish_encrypt as well.
    cfb8_encrypt(&cs.ctx, reinterpret_cast<nettle_cipher_func*>(blowfish_encrypt),
                 BLOWFISH_BLOCK_SIZE, cs.iv, plain.size(), out.data(),
                 reinterpret_cast<const uint8_t*>(plain.data()));
    std::string text(BASE64_ENCODE_RAW_LENGTH(out.size()), '\0');
    base64_encode_raw(text.data(), out.size(), out.data());
    explicit_bzero(out.data(), out.size());
    return text;
}

namespace {

// Base64 text deciphered; nothing when it is not valid Base64.
std::optional<std::string> decipher(std::string_view base64) {
    if (base64.empty())
        return std::string();
    std::vector<uint8_t> raw(BASE64_DECODE_LENGTH(base64.size()) + 1);
    base64_decode_ctx dctx;
    base64_decode_init(&dctx);
    // n starts as the buffer's capacity and comes back as the number of bytes actually decoded,
    // which sizes the plain text below.
    size_t n = raw.size();
    // The final check rejects text that ends in an incomplete group.
    if (!base64_decode_update(&dctx, &n, raw.data(), base64.size(), base64.data()) ||
        !base64_decode_final(&dctx))
        return std::nullopt;
    CipherState cs;
    std::string plain(n, '\0');
    cfb8_decrypt(&cs.ctx, reinterpret_cast<nettle_cipher_func*>(blowfish_encrypt),
                 BLOWFISH_BLOCK_SIZE, cs.iv, n, reinterpret_cast<uint8_t*>(plain.data()),
                 raw.data());
    explicit_bzero(raw.data(), raw.size());
    return plain;
}

// UTF-8 text without control characters: what a password field can hold.
bool typable(std::string_view s) {
    // Steps through the string one UTF-8 sequence at a time, taking each sequence's length from
    // its lead byte. A stray continuation byte, a lead byte of 0xF8 or above, 0xC0/0xC1, a
    // truncated sequence or a bad continuation byte all fail. For example, C3 A9 passes, while C0
    // 80 or a lone 0x1B fails.
    for (size_t i = 0; i < s.size();) {
        const auto c = (unsigned char)s[i];
        if (c < 0x20 || c == 0x7F)
            return false;
        size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || (len == 2 && c < 0xC2) || i + len > s.size())
            return false;
        for (size_t k = 1; k < len; ++k)
            if (((unsigned char)s[i + k] & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

} // namespace

std::string DecryptPassword(std::string_view base64) {
    // No typability check here, so text stored under another passphrase comes back as its garbage
    // bytes rather than as the empty password.
    return decipher(base64).value_or(std::string());
}

std::optional<std::string> DecipherPassword(std::string_view base64) {
    auto plain = decipher(base64);
    // Bytes that fail the check are wiped before the optional drops them.
    if (plain && !typable(*plain)) {
        explicit_bzero(plain->data(), plain->size());
        return std::nullopt;
    }
    return plain;
}

} // namespace qbx::settings

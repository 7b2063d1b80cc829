#include "quillbox/settings/PasswordCipher.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <nettle/base64.h>
#include <nettle/blowfish.h>
#include <nettle/sha1.h>
#include <vector>

using qbx::settings::DecryptPassword;
using qbx::settings::DecipherPassword;
using qbx::settings::EncryptPassword;

namespace {

std::vector<uint8_t> fromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Blowfish-CFB8 written out here from the raw block function: an 8-byte shift register,
// each plain byte XORed with the first byte of the enciphered register, the cipher byte
// shifted in. It shares nothing with the code under test but nettle's block cipher, which
// the known-answer vectors below pin down.
std::string referenceEncrypt(const std::string& passphrase, const std::string& plain) {
    uint8_t key[SHA1_DIGEST_SIZE];
    sha1_ctx sha;
    sha1_init(&sha);
    sha1_update(&sha, passphrase.size(), reinterpret_cast<const uint8_t*>(passphrase.data()));
    sha1_digest(&sha, sizeof key, key);
    blowfish_ctx bf;
    blowfish_set_key(&bf, sizeof key, key);
    uint8_t reg[8] = {};
    blowfish_encrypt(&bf, 8, reg, reg); // initial vector: E(0)
    std::string out;
    for (unsigned char p : plain) {
        uint8_t ks[8];
        blowfish_encrypt(&bf, 8, ks, reg);
        const uint8_t c = uint8_t(p ^ ks[0]);
        std::memmove(reg, reg + 1, 7);
        reg[7] = c;
        out.push_back(char(c));
    }
    std::string b64(BASE64_ENCODE_RAW_LENGTH(out.size()), '\0');
    base64_encode_raw(b64.data(), out.size(), reinterpret_cast<const uint8_t*>(out.data()));
    return b64;
}

} // namespace

TEST(PasswordCipher, PrimitivesMatchPublishedVectors) {
    // Blowfish known answers (Schneier / Eric Young test set).
    const std::pair<const char*, const char*> vectors[] = {
        {"0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    };
    for (const auto& [keyPlain, cipher] : vectors) {
        const auto k = fromHex(keyPlain);
        blowfish_ctx bf;
        blowfish_set_key(&bf, k.size(), k.data());
        uint8_t out[8];
        blowfish_encrypt(&bf, 8, out, k.data());
        EXPECT_EQ(std::vector<uint8_t>(out, out + 8), fromHex(cipher)) << keyPlain;
    }
    // SHA-1 of the built-in passphrase (as printed by sha1sum).
    uint8_t d[SHA1_DIGEST_SIZE];
    sha1_ctx sha;
    sha1_init(&sha);
    sha1_update(&sha, 8, reinterpret_cast<const uint8_t*>("quillbox"));
    sha1_digest(&sha, sizeof d, d);
    EXPECT_EQ(std::vector<uint8_t>(d, d + 20), fromHex("f9eb5dfeb9df9a5ad342c19d75c18ccc2b8a6978"));
}

TEST(PasswordCipher, MatchesTheIndependentComputationAndRoundTrips) {
    ::unsetenv("QUILLBOX_PASSPHRASE");
    EXPECT_EQ(qbx::settings::passwordPassphrase(), "quillbox");
    const std::string cases[] = {"a", "secret", "Owner Pässwort 123!", std::string(100, 'z'),
                                 std::string("nul\0byte", 8)};
    for (const auto& plain : cases) {
        const std::string enc = EncryptPassword(plain);
        EXPECT_EQ(enc, referenceEncrypt("quillbox", plain)) << plain;
        EXPECT_EQ(DecryptPassword(enc), plain);
        EXPECT_EQ(enc.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
    }
    // Fixed vector, so a change of passphrase or mode in either place is noticed.
    EXPECT_EQ(EncryptPassword("secret"), "hwCvgkdQ");
    EXPECT_EQ(EncryptPassword("Owner password"), "uwkyllGmBuMmFJOlwYw=");
    EXPECT_EQ(DecryptPassword("uwkyllGmBuMmFJOlwYw="), "Owner password");
    EXPECT_EQ(EncryptPassword(""), "");
    EXPECT_EQ(DecryptPassword(""), "");
    EXPECT_EQ(DecryptPassword("not base64 !!"), ""); // unusable stored text: empty password
}

TEST(PasswordCipher, DecipherTellsAnUnreadableStoredPasswordFromAnEmptyOne) {
    EXPECT_EQ(DecipherPassword(""), std::string());
    EXPECT_EQ(DecipherPassword(EncryptPassword("caf\u00E9 \u20AC")), "caf\u00E9 \u20AC");
    EXPECT_EQ(DecipherPassword("not base64 !!"), std::nullopt);
    // Enciphered under another passphrase: bytes no one typed.
    ::setenv("QUILLBOX_PASSPHRASE", "otherkey", 1);
    const std::string other = EncryptPassword("a longer secret password");
    ::unsetenv("QUILLBOX_PASSPHRASE");
    EXPECT_EQ(DecipherPassword(other), std::nullopt);
}

TEST(PasswordCipher, PassphraseComesFromTheEnvironmentWhenSet) {
    ::setenv("QUILLBOX_PASSPHRASE", "otherkey", 1);
    const std::string enc = EncryptPassword("secret");
    EXPECT_EQ(enc, referenceEncrypt("otherkey", "secret"));
    EXPECT_NE(enc, referenceEncrypt("quillbox", "secret"));
    EXPECT_EQ(DecryptPassword(enc), "secret");
    ::unsetenv("QUILLBOX_PASSPHRASE");
}

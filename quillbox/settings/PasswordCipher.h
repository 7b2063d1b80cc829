#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qbx::settings {

// The cipher under which the PDF passwords are kept in the settings file:
// Blowfish keyed with the SHA-1 digest of the passphrase, CFB mode with 8-bit feedback, initial
// vector = eight zero bytes enciphered once in ECB mode, result in standard Base64 (RFC 4648).
// The key is derived afresh for every call and the cipher state wiped afterwards.
//
// The passphrase is the value of the environment variable QUILLBOX_PASSPHRASE when it is set and
// not empty, else the built-in "quillbox". It must be the same for every program that reads the
// same settings files; changing it makes stored passwords read back as garbage.
std::string passwordPassphrase();

// Plain text in, Base64 text out; the empty password gives the empty string.
std::string EncryptPassword(std::string_view plain);

// Base64 text in, plain text out. Text that is not valid Base64 gives the empty password,
// the default of the password keys.
std::string DecryptPassword(std::string_view base64);

// Like DecryptPassword, but nothing when the stored text cannot be deciphered into a password
// that could have been typed: not valid Base64, or deciphered bytes that are not UTF-8 text
// free of control characters (what a different passphrase gives). The empty text is the
// empty password.
std::optional<std::string> DecipherPassword(std::string_view base64);

} // namespace qbx::settings

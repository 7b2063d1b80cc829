#pragma once

// The passwords of the settings file (the PDF passwords, the FTP and mail accounts): kept in the
// desktop keyring when a Secret Service runs, the settings file then holding only a marker;
// enciphered in the settings file (PasswordCipher.h), which only its owner may read, otherwise.

#include "quillbox/common/Error.h"
#include "quillbox/settings/SettingsFile.h"

#include <string>
#include <string_view>

namespace qbx::settings {

// The keyring could not store, give or erase a secret: locked, refused, not answering, or the
// secret is not there. The text is for the user and never holds the secret.
class SecretError : public Error {
public:
    using Error::Error;
};

// What the settings file holds in place of a password kept in the keyring. Not Base64, so no
// program that expects an enciphered password takes it for one.
inline constexpr const char* kKeyringMarker = "*keyring*";

// Where one secret lives in the keyring: the program folder and the key's name there
// ("quillbox.ini [ftp] Password": settings file, section, key).
struct SecretName {
    std::string folder;
    std::string key;
};

// The desktop keyring. Every call gives up after a bounded wait; none returns an empty or made-up
// password in place of one it could not get.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // A Secret Service answers on the session bus. Without one secrets stay in the settings file.
    virtual bool available() = 0;
    // The secret; throws SecretError when it cannot be had, also when it is not there.
    virtual std::string read(const SecretName& name) = 0;
    // Stores (or replaces) the secret; throws SecretError when the keyring does not take it.
    virtual void write(const SecretName& name, const std::string& secret) = 0;
    // Removes the secret; one that is not there is not an error.
    virtual void erase(const SecretName& name) = 0;
};

// The run's keyring: until set, none (every secret is kept in the settings file). The programs
// set theirs at start-up; tests set a scripted one or a real one over a private bus.
SecretStore& secretStore();
// nullptr: back to none. The store must outlive its use.
void setSecretStore(SecretStore* store);

// The keyring name of `key` in `section` of the settings file `settingsPath`.
SecretName secretName(const std::string& settingsPath, std::string_view section,
                      std::string_view key);

// A password key as read: the password, or why it cannot be had (then `plain` is empty and must
// not be used). `stored` is the file's text (the marker, enciphered text or nothing).
struct StoredSecret {
    std::string plain;
    std::string problem;
    std::string stored;
    bool ok() const { return problem.empty(); }
};

// Reads a password key: from the keyring when the file holds the marker, else deciphered from
// the file. `what` names it for the problem text ("FTP password").
StoredSecret readSecret(const SettingsFile& file, std::string_view section, std::string_view key,
                        std::string_view what);

// The text the settings file is to hold for `plain`: with a keyring, the secret goes there and
// the text is the marker; without, the enciphered password; for the empty password, nothing (a
// keyring copy is erased). Throws SecretError when the keyring refuses, before the file is
// written, so that the file never points at a secret the keyring does not hold.
std::string storeSecret(const SettingsFile& file, std::string_view section, std::string_view key,
                        const std::string& plain);

// storeSecret, then the key written into the file.
void writeSecret(SettingsFile& file, std::string_view section, std::string_view key,
                 const std::string& plain);

// With a keyring running, moves the enciphered FTP and mail passwords of the file there (the PDF
// passwords are moved by saveOptions, which calls this too). Leaves a password it cannot
// decipher as it is. Throws SecretError when the keyring refuses; what was moved stays moved.
void moveSecretsToKeyring(SettingsFile& file);

} // namespace qbx::settings

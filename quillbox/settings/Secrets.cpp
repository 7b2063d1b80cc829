/*
 * Decides where each secret password lives: in the desktop keyring, with a marker value left in
 * the settings file, or enciphered in the file itself. One process-wide SecretStore pointer
 * chooses the keyring; it starts at a store that reports itself unavailable until setSecretStore
 * installs another. readSecret and storeSecret/writeSecret are the two directions for one key, and
 * both name the keyring entry through secretName. moveSecretsToKeyring rewrites the FTP and Mail
 * account passwords into the keyring when one is available.
 */
#include "quillbox/settings/Secrets.h"

#include "quillbox/settings/Options.h"
#include "quillbox/settings/PasswordCipher.h"

#include <filesystem>

namespace qbx::settings {

namespace {

// No keyring: every secret stays in the settings file.
class NoKeyring : public SecretStore {
public:
    // Reading or writing throws, but erase does nothing.
    bool available() override { return false; }
    std::string read(const SecretName&) override {
        throw SecretError("No desktop keyring (Secret Service) is running.");
    }
    void write(const SecretName&, const std::string&) override {
        throw SecretError("No desktop keyring (Secret Service) is running.");
    }
    void erase(const SecretName&) override {}
};

NoKeyring noKeyring;
// Never null: setSecretStore(nullptr) puts noKeyring back.
SecretStore* current = &noKeyring;

// Lowers only A to Z; every other byte, UTF-8 included, is kept.
std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// The FTP and mail account passwords, outside the profile sections.
constexpr std::pair<const char*, const char*> kAccountSecrets[] = {{keys::FTPSection, "Password"},
                                                                   {"Mail", "Password"}};

} // namespace

SecretStore& secretStore() {
    return *current;
}

void setSecretStore(SecretStore* store) {
    current = store ? store : &noKeyring;
}

// Example: with working folder /d, "conf/../qb.ini", section "Work" and key "ProtectionPW1" give
// "/d/" and "qb.ini [work] ProtectionPW1". Only the section is lowered, not the key.
SecretName secretName(const std::string& settingsPath, std::string_view section,
                      std::string_view key) {
    // Sections are found without regard to case ("profile work" is [Work]): so is the secret.
    const std::filesystem::path p = std::filesystem::absolute(settingsPath).lexically_normal();
    return {p.parent_path().string() + "/",
            p.filename().string() + " [" + lowerAscii(section) + "] " + std::string(key)};
}

StoredSecret readSecret(const SettingsFile& file, std::string_view section, std::string_view key,
                        std::string_view what) {
    StoredSecret s;
    s.stored = file.ReadString(section, key, "");
    // The marker means the password is in the keyring. Each failure below fills problem and leaves
    // plain empty, while stored keeps the marker so it can be written back.
    if (s.stored == kKeyringMarker) {
        SecretStore& store = secretStore();
        const std::string where = "The " + std::string(what) + " is kept in the desktop keyring";
        if (!store.available()) {
            s.problem = where + ", but no keyring (Secret Service) is running.";
            return s;
        }
        try {
            s.plain = store.read(secretName(file.path(), section, key));
        } catch (const SecretError& e) {
            s.problem = where + ", which did not give it. " + e.what();
            return s;
        }
        // An empty keyring entry is reported as a problem even though no read failed.
        if (s.plain.empty())
            s.problem = where + ", which holds an empty one.";
        return s;
    }
    // Otherwise the stored text is taken as cipher text. Empty stored text gives the empty
    // password with no problem.
    if (auto plain = DecipherPassword(s.stored))
        s.plain = std::move(*plain);
    else
        s.problem = "The stored " + std::string(what) + " (key " + std::string(key) +
                    " in section [" + std::string(section) + "]) cannot be deciphered.";
    return s;
}

std::string storeSecret(const SettingsFile& file, std::string_view section, std::string_view key,
                        const std::string& plain) {
    SecretStore& store = secretStore();
    const SecretName name = secretName(file.path(), section, key);
    // An empty password erases the keyring entry only while the file still holds the marker. The
    // empty string returned clears the key.
    if (plain.empty()) {
        if (store.available() && file.ReadString(section, key, "") == kKeyringMarker)
            store.erase(name);
        return {};
    }
    // With no keyring, the password falls back to being enciphered in the file.
    if (!store.available())
        return EncryptPassword(plain);
    try {
        store.write(name, plain);
    } catch (const SecretError& e) {
        // Rethrown with the section and key so the message names the password. The exception
        // leaves before anything is written.
        throw SecretError("The desktop keyring did not take the password (key " + std::string(key) +
                          " of section [" + std::string(section) + "]): nothing was stored. " +
                          e.what());
    }
    return kKeyringMarker;
}

void writeSecret(SettingsFile& file, std::string_view section, std::string_view key,
                 const std::string& plain) {
    // storeSecret finishes before WriteString, so a refused keyring write leaves the key's old
    // value in the file.
    file.WriteString(section, key, storeSecret(file, section, key, plain));
}

void moveSecretsToKeyring(SettingsFile& file) {
    if (!secretStore().available())
        return;
    for (const auto& [section, key] : kAccountSecrets) {
        const std::string stored = file.ReadString(section, key, "");
        // Skips absent passwords and those already in the keyring.
        if (stored.empty() || stored == kKeyringMarker)
            continue;
        // Text that cannot be deciphered, or that deciphers to empty, stays in the file as it was.
        if (const auto plain = DecipherPassword(stored); plain && !plain->empty())
            writeSecret(file, section, key, *plain);
    }
}

} // namespace qbx::settings

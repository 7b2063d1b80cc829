#pragma once

#include "quillbox/settings/Secrets.h"

#include <chrono>
#include <memory>

namespace qbx::settings {

// The desktop keyring over the Secret Service (GNOME Keyring; KWallet through its Secret Service
// interface), through QtKeychain. Items carry QtKeychain's attributes: "server" = "Quillbox"
// (the program), "user" = program folder + key name (SecretName), "type" = "plaintext".
//
// QtKeychain's jobs are asynchronous; each call here waits for its job in a local event loop
// that holds back user input, for at most `wait`. A job still running then is left to finish and
// delete itself, and the call reports that the keyring did not answer. So a keyring that waits
// for its unlock password blocks a call no longer than `wait`, and no call ever hangs.
//
// Qt Core and Qt D-Bus only. It needs a QCoreApplication; without one (the command line) it makes
// its own for as long as it lives, the C locale left as it was.
class KeyringStore : public SecretStore {
public:
    explicit KeyringStore(std::chrono::milliseconds wait);
    ~KeyringStore() override;
    KeyringStore(const KeyringStore&) = delete;
    KeyringStore& operator=(const KeyringStore&) = delete;

    // The name org.freedesktop.secrets has an owner on the session bus, or the bus can start one.
    bool available() override;
    std::string read(const SecretName& name) override;
    void write(const SecretName& name, const std::string& secret) override;
    void erase(const SecretName& name) override;

private:
    struct Application;
    std::unique_ptr<Application> app_;
    std::chrono::milliseconds wait_;
};

// The attribute "server" of every item.
inline constexpr const char* kKeyringService = "Quillbox";

} // namespace qbx::settings

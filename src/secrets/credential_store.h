// The API key in the Windows Credential Manager: one generic credential per settings
// folder, readable only by the signed-in user.
#pragma once

#include "secret_store.h"

#include <atomic>
#include <string>

namespace tavro {

class CredentialStore final : public SecretStore
{
public:
    // The credential's target name is "<service>/<entry>" (both UTF-8).
    CredentialStore(std::string service, std::string entry);

    std::optional<std::string> read_key() override;
    bool write_key(const std::string &key) override;
    bool remove_key() override;
    // Every call asks the Credential Manager, which answers at once: false after a call
    // it failed, true again after one it answered.
    bool available() const override { return available_; }

private:
    std::wstring target_;
    std::wstring user_;
    std::atomic<bool> available_{true};
};

} // namespace tavro

// The API key in the platform's secret store (Secret Service, Credential Manager, Keychain)
// through QtKeychain, with every call bounded in time.
#pragma once

#include "secret_entry.h"
#include "secret_store.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

class QObject;
namespace QKeychain {
class Job;
}

namespace tavro {

class KeychainStore final : public SecretStore
{
public:
    // The entry that holds the key: service "TAVRO Capture", key "api_key" followed by
    // the settings folder (entry_for), so each settings folder keeps its own key.
    static constexpr const char *SERVICE = SECRET_SERVICE;
    static constexpr const char *ENTRY = SECRET_ENTRY;
    // A store that answers later than this counts as unavailable for the rest of the run.
    static constexpr std::chrono::milliseconds TIMEOUT{3000};

    explicit KeychainStore(QString service = SERVICE, QString entry = ENTRY,
                           std::chrono::milliseconds timeout = TIMEOUT);

    // The entry of the key saved with the settings in `config_dir`.
    static QString entry_for(const std::filesystem::path &config_dir);

    std::optional<std::string> read_key() override;
    bool write_key(const std::string &key) override;
    bool remove_key() override;
    bool available() const override { return available_; }

private:
    enum class Op { read, write, remove };
    struct Answer;

    static QKeychain::Job *make_job(Op op, const QString &service, const QString &entry,
                                    const std::string &key, QObject *parent);

    // Runs one job on the helper thread and waits for its answer at most `timeout_`, so
    // the calling (UI) thread never spins a nested event loop.
    std::optional<Answer> run_job(Op op, const std::string &key);

    QString service_;
    QString entry_;
    std::chrono::milliseconds timeout_;
    std::atomic<bool> available_{true};
};

} // namespace tavro

// The API key in the platform's secret store (Secret Service, Credential Manager, Keychain)
// through QtKeychain, with every call bounded in time.
#pragma once

#include "secret_entry.h"
#include "secret_store.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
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
    bool available() const override { return *state_ == State::answering; }
    std::string failure() const override;

private:
    enum class Op { read, write, remove };
    struct Answer;
    // A store that answered with an error is asked again at the next call: it answers at
    // once. One that did not answer (a keyring waiting on its password prompt) is not
    // asked again until its late answer comes, so no call waits twice for it.
    enum class State { answering, not_answering, no_store, refused, failed };

    // The state after an answer with QtKeychain's `error` (not EntryNotFound).
    static State failed_with(int error);

    static QKeychain::Job *make_job(Op op, const QString &service, const QString &entry,
                                    const std::string &key, QObject *parent);

    // Runs one job on the helper thread and waits for its answer at most `timeout_`, so
    // the calling (UI) thread never spins a nested event loop.
    std::optional<Answer> run_job(Op op, const std::string &key);

    QString service_;
    QString entry_;
    std::chrono::milliseconds timeout_;
    // Shared with the answer of a call that is still out.
    std::shared_ptr<std::atomic<State>> state_ =
        std::make_shared<std::atomic<State>>(State::answering);
};

} // namespace tavro

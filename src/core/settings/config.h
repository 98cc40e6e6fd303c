// The settings store: the settings folder and file, the defaults, loading with the
// repair of the older region form, saving, and the API key's place in the secret store.
#pragma once

#include "home_folder.h"
#include "secret_store.h"
#include "value.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace tavro::config {

// Default base URL of the hosted service; a build setting (TAVRO_DEFAULT_SERVER_URL).
std::string default_server_url();

// A settings file is a few hundred bytes; anything far larger is not one of ours and is
// not read into memory.
inline constexpr std::uintmax_t MAX_FILE_BYTES = 16u * 1024u * 1024u;

// The members of the settings table that have a default, in its order; every use gets a
// fresh copy.
Value DEFAULT_CONFIG();

// The settings folder and file, fixed once at start-up and never changed afterwards.
struct Paths
{
    std::filesystem::path CONFIG_DIR;
    std::filesystem::path CONFIG_FILE;
};

// LOCALAPPDATA when present (even empty), else AppData/Local under the home folder
// (home_folder).
// Throws ConfigError when neither LOCALAPPDATA nor a home folder can be found.
Paths paths_from_environment(const EnvLookup &env = process_environment());

// A failure to create the settings folder or to write the file.
class ConfigError : public std::runtime_error
{
public:
    explicit ConfigError(const std::string &what, std::string reason = {})
        : std::runtime_error(what)
        , reason_(reason.empty() ? what : std::move(reason))
    {}
    // Short enough for the window's status line: the folder and the system's error text.
    const std::string &reason() const { return reason_; }

private:
    std::string reason_;
};

class SettingsStore
{
public:
    SettingsStore(Paths paths, std::shared_ptr<SecretStore> secrets);

    const Paths &paths() const { return paths_; }

    // Creates CONFIG_DIR with its parents; throws ConfigError.
    void create_folder() const;

    // Never fails: a missing or unusable file gives a fresh copy of the defaults.
    Value load();
    // Writes the whole record (the key as "") and keeps the key in the secret store;
    // throws ConfigError when the folder or file cannot be written. `cfg` is unchanged.
    // The first save after a load that could not use the file moves that file aside
    // (tavro_config.json.bad, .bad.1, ...); when it cannot, the save goes on all the same.
    void save(const Value &cfg);

    Value load_config() { return load(); }
    void save_config(const Value &cfg) { save(cfg); }

    // After the last save: false when a non-blank key could not be kept in the secret
    // store, so it lives only in memory for this run.
    bool key_kept() const { return key_kept_; }
    // After the last load: true when the file held no key and the secret store could not
    // be asked for one. A save with a blank key then leaves the store's key alone.
    bool key_unread() const { return key_unread_; }
    // Why the secret store could not be used at the last load or save, in a few words.
    std::string secret_store_failure() const
    {
        return secrets_ ? secrets_->failure() : "no secret store";
    }
    // After the last load: why the file it found could not be used, in a few words
    // ("not JSON"); empty when it was used or there was none.
    const std::string &unusable_file() const { return unusable_file_; }
    // After the last save: why the unusable file it replaced could not be moved aside;
    // empty when there was nothing to keep or it was kept.
    const std::string &old_file_lost() const { return old_file_lost_; }
    // After the last save: where it moved the unusable file (UTF-8); empty when it moved
    // none.
    const std::string &old_file_kept() const { return old_file_kept_; }

private:
    Paths paths_;
    std::shared_ptr<SecretStore> secrets_;
    bool key_kept_ = true;
    bool key_unread_ = false;
    // Set by a load that found a file it could not use, so the next save keeps it.
    bool keep_unusable_file_ = false;
    std::string unusable_file_;
    std::string old_file_lost_;
    std::string old_file_kept_;
};

} // namespace tavro::config

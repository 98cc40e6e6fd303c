// Where the API key rests between runs: the platform's per-user secret store.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace tavro {

class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // The stored key; nullopt when none is stored or the store cannot be used.
    virtual std::optional<std::string> read_key() = 0;
    // True when the store now holds `key`.
    virtual bool write_key(const std::string &key) = 0;
    // True when the store now holds no key.
    virtual bool remove_key() = 0;
    // False once the store has failed or not answered in time.
    virtual bool available() const = 0;
    // Why the store is not available, in a few words for the status line; empty while it
    // is.
    virtual std::string failure() const { return available() ? "" : "no secret store"; }
};

// For tests, and for a run whose platform store cannot be used.
class MemorySecretStore final : public SecretStore
{
public:
    explicit MemorySecretStore(bool available = true)
        : available_(available)
    {}

    std::optional<std::string> read_key() override
    {
        std::lock_guard lock(mutex_);
        if (!available_) {
            return std::nullopt;
        }
        return key_;
    }
    bool write_key(const std::string &key) override
    {
        std::lock_guard lock(mutex_);
        if (!available_) {
            return false;
        }
        key_ = key;
        return true;
    }
    bool remove_key() override
    {
        std::lock_guard lock(mutex_);
        if (!available_) {
            return false;
        }
        key_.reset();
        return true;
    }
    bool available() const override
    {
        std::lock_guard lock(mutex_);
        return available_;
    }
    // A store that stops or starts answering; what it holds stays.
    void set_available(bool available)
    {
        std::lock_guard lock(mutex_);
        available_ = available;
    }

private:
    mutable std::mutex mutex_;
    bool available_;
    std::optional<std::string> key_;
};

} // namespace tavro

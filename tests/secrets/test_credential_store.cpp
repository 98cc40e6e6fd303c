// The API key in the Windows Credential Manager (under Wine: the prefix's own store),
// through the settings store as the program uses it.
#include "config.h"
#include "credential_store.h"
#include "secret_entry.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>

namespace fs = std::filesystem;
using tavro::CredentialStore;
using tavro::Value;
using tavro::config::SettingsStore;

namespace {

std::string random_hex(std::size_t n)
{
    std::random_device rd;
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += "0123456789abcdef"[rd() % 16];
    return out;
}

SettingsStore settings_in(const fs::path &base, std::shared_ptr<tavro::SecretStore> secrets)
{
    return SettingsStore(
        tavro::config::paths_from_environment([&](const char *name) -> std::optional<std::string> {
            if (std::string(name) == "LOCALAPPDATA")
                return base.string();
            return std::nullopt;
        }),
        std::move(secrets));
}

// Every file under `dir` whose bytes hold `text`.
std::vector<fs::path> files_holding(const fs::path &dir, const std::string &text)
{
    std::vector<fs::path> hits;
    for (const auto &entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        if (bytes.find(text) != std::string::npos)
            hits.push_back(entry.path());
    }
    return hits;
}

// An entry of the test's own, so it never meets the program's key.
std::string test_service()
{
    return "TAVRO Capture test " + std::to_string(GetCurrentProcessId());
}

} // namespace

TEST(CredentialManager, StoresReplacesReadsBackAndRemovesTheKey)
{
    tavro::test::TempDir temp("tavro-cred-");
    const fs::path local = temp.path() / "local";
    const std::string entry = tavro::secret_entry_for(local / "TAVRO_Capture");
    auto secrets = std::make_shared<CredentialStore>(test_service(), entry);
    SettingsStore store = settings_in(local, secrets);
    ASSERT_TRUE(secrets->remove_key());
    Value cfg = store.load();
    EXPECT_EQ(cfg["api_key"], "");

    const std::string first = "sk-test-" + random_hex(32);
    const std::string second = "sk-test-ü-" + random_hex(32);
    cfg["api_key"] = first;
    store.save(cfg);
    EXPECT_TRUE(store.key_kept());
    EXPECT_EQ(secrets->read_key(), first);

    cfg["api_key"] = second;
    store.save(cfg);
    EXPECT_TRUE(store.key_kept());
    {
        // Read back as the next run does: a new store, the file holding "".
        SettingsStore next =
            settings_in(local, std::make_shared<CredentialStore>(test_service(), entry));
        EXPECT_EQ(next.load()["api_key"], second);
    }
    EXPECT_TRUE(files_holding(temp.path(), first).empty());
    EXPECT_TRUE(files_holding(temp.path(), second).empty());

    cfg["api_key"] = "";
    store.save(cfg);
    EXPECT_TRUE(store.key_kept());
    EXPECT_EQ(secrets->read_key(), std::nullopt);
    EXPECT_TRUE(secrets->remove_key()) << "removing an absent key is no failure";
    EXPECT_TRUE(secrets->available());
}

TEST(CredentialManager, EachSettingsFolderKeepsItsOwnKey)
{
    const std::string mine =
        tavro::secret_entry_for(L"C:\\users\\trader\\AppData\\Local\\TAVRO_Capture");
    const std::string demo = tavro::secret_entry_for(L"C:\\demo\\TAVRO_Capture\\");
    EXPECT_EQ(demo, "api_key C:\\demo\\TAVRO_Capture");
    CredentialStore my_store(test_service(), mine);
    CredentialStore demo_store(test_service(), demo);
    const std::string my_key = "sk-test-" + random_hex(32);
    ASSERT_TRUE(my_store.write_key(my_key));
    ASSERT_TRUE(demo_store.write_key("tavro-demo-key"));
    EXPECT_EQ(my_store.read_key(), my_key);
    EXPECT_EQ(demo_store.read_key(), "tavro-demo-key");
    EXPECT_TRUE(my_store.remove_key());
    EXPECT_TRUE(demo_store.remove_key());
    EXPECT_EQ(my_store.read_key(), std::nullopt);
}

// The store holds at most 2560 bytes a credential: the caller learns that a longer key
// was not kept (the window then keeps it for the session only), and no file holds it.
TEST(CredentialManager, AKeyTooLongForTheStoreIsKeptForTheSessionOnly)
{
    tavro::test::TempDir temp("tavro-cred-");
    const fs::path local = temp.path() / "local";
    auto secrets = std::make_shared<CredentialStore>(
        test_service(), tavro::secret_entry_for(local / "TAVRO_Capture"));
    SettingsStore store = settings_in(local, secrets);
    Value cfg = store.load();
    cfg["api_key"] = std::string(3000, 'k');
    store.save(cfg);
    EXPECT_FALSE(store.key_kept());
    EXPECT_EQ(secrets->read_key(), std::nullopt);
    EXPECT_TRUE(files_holding(temp.path(), std::string(3000, 'k')).empty());
    EXPECT_TRUE(secrets->remove_key());
}

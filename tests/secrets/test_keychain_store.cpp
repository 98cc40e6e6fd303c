// The API key in the session's real Secret Service, and the behaviour without a usable one.
// Each suite runs in its own process: the session bus is chosen once per process.
#include "config.h"
#include "keychain_store.h"

#include <QByteArray>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tavro::KeychainStore;
using tavro::Value;
using tavro::config::SettingsStore;

std::string read_bytes(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string random_hex(std::size_t n)
{
    std::random_device rd;
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += "0123456789abcdef"[rd() % 16];
    return out;
}

class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "tavro-keychain-XXXXXX").string();
        path_ = fs::path(mkdtemp(pattern.data()));
    }
    ~TempFolder()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

// A settings store whose folder lies in `base`.
SettingsStore settings_in(const fs::path &base, std::shared_ptr<tavro::SecretStore> secrets)
{
    SettingsStore store(
        tavro::config::paths_from_environment([&](const char *name) -> std::optional<std::string> {
            if (std::string(name) == "LOCALAPPDATA")
                return base.string();
            return std::nullopt;
        }),
        std::move(secrets));
    store.create_folder();
    return store;
}

// Every regular file below `dir` that holds `key` in clear, base64 or hex.
std::vector<fs::path> files_holding(const fs::path &dir, const std::string &key)
{
    const QByteArray raw = QByteArray::fromStdString(key);
    const std::string forms[] = {key, raw.toBase64().toStdString(), raw.toHex().toStdString()};
    std::vector<fs::path> hits;
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        return hits;
    for (auto it = fs::recursive_directory_iterator(
             dir, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec || !it->is_regular_file(ec))
            continue;
        const std::string bytes = read_bytes(it->path());
        for (const std::string &form : forms) {
            if (bytes.find(form) != std::string::npos)
                hits.push_back(it->path());
        }
    }
    return hits;
}

// The keyring daemon of the test session keeps its files here.
fs::path keyring_folder()
{
    if (const char *data = std::getenv("XDG_DATA_HOME"); data && *data)
        return fs::path(data) / "keyrings";
    if (const char *home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".local/share/keyrings";
    return {};
}

TEST(SecretService, StoresReplacesReadsBackAndRemovesTheKey)
{
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
        GTEST_SKIP() << "needs the session bus and keyring of scripts/test-session.sh";

    const fs::path daemon_files = keyring_folder();
    TempFolder temp;
    // Anything the client side might write lands in the test's own folders.
    const fs::path home = temp.path() / "home";
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);

    // An entry of its own, so the test never meets a key of the program or another test.
    const QString service = QString("TAVRO Capture test %1").arg(getpid());
    const std::string first = "sk-test-" + random_hex(32);
    // Longer than the form's entries used to hold (32,767 characters).
    const std::string second = "sk-test-" + random_hex(40000);
    auto secrets = std::make_shared<KeychainStore>(service);
    SettingsStore store = settings_in(temp.path() / "local", secrets);

    ASSERT_TRUE(secrets->remove_key());
    Value cfg = store.load();
    EXPECT_EQ(cfg["api_key"], "");

    cfg["api_key"] = first;
    store.save(cfg);
    EXPECT_TRUE(store.key_kept());
    EXPECT_EQ(secrets->read_key(), first);

    cfg["api_key"] = second;
    store.save(cfg);
    EXPECT_TRUE(store.key_kept());
    EXPECT_EQ(cfg["api_key"], second);
    {
        // Read back as the next run does: a new store, the file holding "".
        auto again = std::make_shared<KeychainStore>(service);
        SettingsStore next = settings_in(temp.path() / "local", again);
        EXPECT_EQ(next.load()["api_key"], second);
        EXPECT_NE(read_bytes(next.paths().CONFIG_FILE).find(R"("api_key": "",)"),
                  std::string::npos);
    }
    for (const std::string &key : {first, second}) {
        EXPECT_EQ(files_holding(temp.path(), key), std::vector<fs::path>{});
        EXPECT_EQ(files_holding(daemon_files, key), std::vector<fs::path>{});
    }

    cfg["api_key"] = "";
    store.save(cfg);
    EXPECT_TRUE(store.key_kept());
    EXPECT_EQ(secrets->read_key(), std::nullopt);
    EXPECT_EQ(settings_in(temp.path() / "local", std::make_shared<KeychainStore>(service))
                  .load()["api_key"],
              "");
    EXPECT_TRUE(secrets->available());
}

// A second settings folder (the demo of the run command, a test) never replaces the key
// saved with the first one.
TEST(SecretService, EachSettingsFolderKeepsItsOwnKey)
{
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
        GTEST_SKIP() << "needs the session bus and keyring of scripts/test-session.sh";
    TempFolder temp;
    const QString service = QString("TAVRO Capture test %1").arg(getpid());
    const fs::path mine = temp.path() / "local" / "TAVRO_Capture";
    const fs::path demo = temp.path() / "demo" / "TAVRO_Capture";
    const auto entry = [](const fs::path &p) { return KeychainStore::entry_for(p).toStdString(); };
    EXPECT_NE(entry(mine), entry(demo));
    EXPECT_EQ(entry(mine), entry(mine / "x" / ".."));

    KeychainStore my_store(service, KeychainStore::entry_for(mine));
    KeychainStore demo_store(service, KeychainStore::entry_for(demo));
    const std::string my_key = "sk-test-" + random_hex(32);
    ASSERT_TRUE(my_store.write_key(my_key));
    ASSERT_TRUE(demo_store.write_key("tavro-demo-key"));
    EXPECT_EQ(my_store.read_key(), my_key);
    EXPECT_EQ(demo_store.read_key(), "tavro-demo-key");
    EXPECT_TRUE(my_store.remove_key());
    EXPECT_TRUE(demo_store.remove_key());
}

// Without a usable store the key stays in memory, the file is still written, and the
// caller learns that the key was not kept.
void expect_save_without_store(const std::shared_ptr<KeychainStore> &secrets, const fs::path &base)
{
    SettingsStore store = settings_in(base, secrets);
    Value cfg = store.load();
    EXPECT_EQ(cfg["api_key"], "");
    cfg["api_key"] = "sk-kept-in-memory";
    store.save(cfg);
    EXPECT_FALSE(store.key_kept());
    EXPECT_EQ(cfg["api_key"], "sk-kept-in-memory");
    EXPECT_NE(read_bytes(store.paths().CONFIG_FILE).find(R"("api_key": "",)"), std::string::npos);
    EXPECT_EQ(files_holding(base, "sk-kept-in-memory"), std::vector<fs::path>{});
    EXPECT_EQ(store.load()["api_key"], "");
}

TEST(NoSecretService, NoBusFailsAtOnceAndCountsAsUnavailable)
{
    TempFolder temp;
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (temp.path() / "no-bus").string()).c_str(),
           1);
    auto secrets = std::make_shared<KeychainStore>("TAVRO Capture test");

    const auto start = Clock::now();
    EXPECT_EQ(secrets->read_key(), std::nullopt);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
    EXPECT_FALSE(secrets->available());
    expect_save_without_store(secrets, temp.path());
}

// A bus that accepts the connection and never answers, like a keyring stuck on a prompt.
TEST(NoSecretService, SilentBusIsWaitedForOnceOnly)
{
    TempFolder temp;
    const fs::path socket_path = temp.path() / "silent-bus";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.string().size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, socket_path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 16), 0);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket_path.string()).c_str(), 1);

    auto secrets = std::make_shared<KeychainStore>("TAVRO Capture test");
    auto start = Clock::now();
    EXPECT_EQ(secrets->read_key(), std::nullopt);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
    EXPECT_FALSE(secrets->available());

    // No further waits once the store has not answered.
    start = Clock::now();
    EXPECT_FALSE(secrets->write_key("sk-x"));
    EXPECT_FALSE(secrets->remove_key());
    EXPECT_EQ(secrets->read_key(), std::nullopt);
    expect_save_without_store(secrets, temp.path());
    EXPECT_LT(Clock::now() - start, KeychainStore::TIMEOUT);
    close(listener);
}

// Waits up to five seconds for `probe`.
template<typename Probe> bool soon(Probe probe)
{
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (!probe()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// Starts the session's gnome-keyring with an unlocked default keyring, or unlocks the one
// that runs (tests/support/keyring-session.sh gives the password).
void unlock_keyring()
{
    ASSERT_EQ(std::system("printf tavro-test | gnome-keyring-daemon --unlock "
                          "--components=secrets >/dev/null 2>&1"),
              0);
}

// A bus with no Secret Service (keyring-session.sh absent): the store is asked again at
// every call, so a keyring that starts later takes the key at the next save.
TEST(LaterSecretService, StoreThatStartsLaterTakesTheNextKey)
{
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
        GTEST_SKIP() << "needs the bus of tests/support/keyring-session.sh absent";
    KeychainStore secrets(QString("TAVRO Capture test %1").arg(getpid()));
    EXPECT_FALSE(secrets.write_key("sk-later"));
    EXPECT_FALSE(secrets.available());
    EXPECT_EQ(secrets.failure(), "the secret store failed");

    // The keyring starts, as a desktop's does after login.
    unlock_keyring();
    EXPECT_TRUE(soon([&] { return secrets.write_key("sk-later"); }));
    EXPECT_TRUE(secrets.available());
    EXPECT_EQ(secrets.failure(), "");
    EXPECT_EQ(secrets.read_key(), "sk-later");
}

// A locked keyring whose prompt is not answered in time (keyring-session.sh locked):
// waited for once; once the user answers it, the next call asks the store again.
TEST(LaterSecretService, LockedKeyringIsAskedAgainOnceItAnswers)
{
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
        GTEST_SKIP() << "needs the bus of tests/support/keyring-session.sh locked";
    KeychainStore secrets(QString("TAVRO Capture test %1").arg(getpid()));
    EXPECT_FALSE(secrets.write_key("sk-later"));
    EXPECT_EQ(secrets.failure(), "the secret store did not answer");
    const auto start = Clock::now();
    EXPECT_FALSE(secrets.write_key("sk-later"));
    EXPECT_LT(Clock::now() - start, KeychainStore::TIMEOUT);

    // The user types the keyring's password into the prompt: the late answer stores the
    // key, and the store is asked again.
    ASSERT_EQ(
        std::system("pid=$(dbus-send --session --print-reply=literal "
                    "--dest=org.freedesktop.DBus /org/freedesktop/DBus "
                    "org.freedesktop.DBus.GetConnectionUnixProcessID "
                    "string:org.gnome.keyring.SystemPrompter | awk '{print $2}') && "
                    "window=$(xdotool search --sync --onlyvisible --pid \"$pid\" | head -n 1) && "
                    "xdotool windowactivate --sync \"$window\" && "
                    "xdotool type --delay 20 tavro-test && xdotool key Return"),
        0);
    EXPECT_TRUE(soon([&] { return secrets.available(); }));
    EXPECT_TRUE(secrets.write_key("sk-later"));
    EXPECT_EQ(secrets.read_key(), "sk-later");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

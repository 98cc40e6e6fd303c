// The settings store loading a file of any bytes from a settings folder of its own: the
// load never fails, gives a record the window can show, and what a save of it writes
// loads back as the same record.
#include "config.h"
#include "fuzz_support.h"
#include "secret_store.h"
#include "value.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using fuzz_support::expect;
using tavro::Value;
namespace fs = std::filesystem;

namespace {

// A folder of this process's own, removed at exit; in shared memory when there is some,
// since every input writes the file twice and syncs it.
struct ScratchFolder
{
    fs::path path;

    ScratchFolder()
    {
        std::error_code ec;
        const fs::path base =
            fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        path = base / ("tavro-fuzz-settings-" + std::to_string(::getpid()));
        fs::create_directories(path);
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

const fs::path &scratch_folder()
{
    static const ScratchFolder folder;
    return folder.path;
}

void check_record(const Value &cfg)
{
    expect(cfg.is_object(), "a load gives an object");
    const Value defaults = tavro::config::DEFAULT_CONFIG();
    for (const auto &[key, fallback] : defaults.items())
        expect(cfg.contains(key), "a load gives every default member");
    // The texts the form and the region line are built from.
    for (const auto &[key, value] : cfg.items())
        (void)tavro::render(value);
    const Value *region = tavro::member(cfg, "region");
    expect(region && (tavro::is_blank(*region) || region->is_object()),
           "the region is blank or an object");
    for (const char *key : {"left", "top", "width", "height"})
        (void)tavro::render(tavro::member(*region, key));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    tavro::config::Paths paths;
    paths.CONFIG_DIR = scratch_folder() / "TAVRO_Capture";
    paths.CONFIG_FILE = paths.CONFIG_DIR / "tavro_config.json";
    std::error_code ec;
    fs::remove_all(paths.CONFIG_DIR, ec);
    fs::create_directories(paths.CONFIG_DIR);
    std::ofstream(paths.CONFIG_FILE, std::ios::binary)
        .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));

    const auto secrets = std::make_shared<tavro::MemorySecretStore>();
    tavro::config::SettingsStore store(paths, secrets);
    Value cfg = store.load();
    check_record(cfg);

    store.save(cfg);
    tavro::config::SettingsStore again(paths, secrets);
    Value reloaded = again.load();
    // The key rests in the secret store, as its rendering when it was not a text.
    Value expected = cfg;
    const Value *key = tavro::member(cfg, "api_key");
    if (!tavro::is_blank(key))
        expected["api_key"] = key->is_string() ? key->get<std::string>() : tavro::render(*key);
    else
        expected["api_key"] = "";
    expect(reloaded == expected, "a saved record loads back unchanged");
    return 0;
}

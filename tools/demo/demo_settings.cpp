// tavro-demo-settings FOLDER URL KEY: the run command's demo settings. Names the local
// analysis service and its demo key in the settings file under FOLDER (what the program
// takes as LOCALAPPDATA), keeping whatever else the file holds (region, account,
// interval). The demo key stands in the file, as a hand-edited one would: the program
// moves it to the secret store when it next saves.
#include "config.h"
#include "json_pretty.h"
#include "settings_table.h"
#include "whole_file.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: tavro-demo-settings FOLDER URL KEY\n");
        return 2;
    }
    const std::string folder = argv[1];
    try {
        namespace config = tavro::config;
        namespace settings = tavro::settings;
        const config::Paths paths =
            config::paths_from_environment([&](const char *name) -> std::optional<std::string> {
                if (std::string(name) == "LOCALAPPDATA") {
                    return folder;
                }
                return std::nullopt;
            });
        config::SettingsStore store(paths, nullptr);
        store.create_folder();
        tavro::Value cfg = store.load();
        cfg[settings::SERVER_URL.key] = std::string(argv[2]);
        cfg[settings::API_KEY.key] = std::string(argv[3]);
        const tavro::WholeWrite write =
            tavro::write_file_replacing(paths.CONFIG_FILE, tavro::write_pretty_json(cfg));
        if (write.error) {
            std::fprintf(stderr, "tavro-demo-settings: cannot write %s: %s\n",
                         paths.CONFIG_FILE.string().c_str(), write.error.message().c_str());
            return 1;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tavro-demo-settings: %s\n", e.what());
        return 1;
    }
    return 0;
}

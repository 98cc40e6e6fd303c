// Started by test_files_win with an environment of its choosing: fixes the settings
// paths from the real process environment, creates the folder, and prints the folder
// as UTF-8. Exit status 1 when the paths cannot be fixed or the folder not created.
#include "config.h"

#include <cstdio>
#include <exception>

int main()
{
    try {
        const auto paths = tavro::config::paths_from_environment();
        tavro::config::SettingsStore(paths, nullptr).create_folder();
        const std::u8string text = paths.CONFIG_DIR.u8string();
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

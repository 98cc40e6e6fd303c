// Where the API key of one settings folder is kept in the platform's secret store.
#pragma once

#include <filesystem>
#include <string>

namespace tavro {

// The store's service name for every key of the program.
inline constexpr const char *SECRET_SERVICE = "TAVRO Capture";
// The entry prefix; the settings folder follows it (secret_entry_for).
inline constexpr const char *SECRET_ENTRY = "api_key";

// "api_key <absolute settings folder>" in UTF-8: a second settings folder (a demo, a test)
// must never replace the key saved with the first.
std::string secret_entry_for(const std::filesystem::path &config_dir);

} // namespace tavro

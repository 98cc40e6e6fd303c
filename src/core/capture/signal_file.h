// The one-line file through which BUY, SELL or HOLD reaches the terminal's expert
// advisor, in the terminal's common files folder under the user's home.
#pragma once

#include "home_folder.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavro {

inline constexpr std::string_view SIGNAL_FILE_NAME = "tavro_signal.txt";

// Writes the trimmed, upper-cased word and CR LF under the user's home folder. Every
// failure is swallowed.
void _write_signal_file(const std::string &signal);
// The same, with the home folder taken from `env` and `account` (home_folder).
void write_signal_file(std::string_view signal, const EnvLookup &env,
                       const AccountHome &account = account_home);

// The file's bytes: the trimmed, upper-cased word and CR LF; none for a word that is not
// ASCII (the file is ASCII, and the loop never passes one).
std::optional<std::string> signal_file_content(std::string_view signal);

// home/AppData/Roaming/MetaQuotes/Terminal/Common/Files
std::filesystem::path signal_folder(const std::filesystem::path &home);
// The same under the user's home; none when the home cannot be determined.
std::optional<std::filesystem::path> signal_folder();

// Puts `source` in the place of `target` in one step; false when the platform refuses
// (on Windows while the terminal holds the target open).
using ReplaceFunction =
    std::function<bool(const std::filesystem::path &source, const std::filesystem::path &target)>;
bool replace_file(const std::filesystem::path &source, const std::filesystem::path &target);

// One write into `folder`, created with its parents when missing, as a run's first
// (signal_writer.h); never throws. Tests pass a `replace` that refuses, to reach the
// in-place rewrite.
void write_signal_file_in(const std::filesystem::path &folder, std::string_view signal,
                          const ReplaceFunction &replace = replace_file);

} // namespace tavro

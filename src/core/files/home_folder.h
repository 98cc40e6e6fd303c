// What the program reads of its environment: variables and the user's home folder, all
// through one seam that tests replace.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tavro {

// Reads an environment variable as UTF-8; nullopt when it is absent (present but empty
// gives "").
using EnvLookup = std::function<std::optional<std::string>(const char *name)>;
EnvLookup process_environment();

// The account's own home folder from the system's account database, as UTF-8; nullopt
// where there is none (and on Windows, whose profile folder only the environment names).
using AccountHome = std::function<std::optional<std::string>()>;
std::optional<std::string> account_home();

// The user's home folder as UTF-8: HOME (on Windows USERPROFILE, else HOMEDRIVE and
// HOMEPATH) from `env` when it is set and not empty, else the account's own; nullopt when
// neither gives one.
std::optional<std::string> home_folder(const EnvLookup &env = process_environment(),
                                       const AccountHome &account = account_home);

} // namespace tavro

// The environment on POSIX systems: getenv, and the account database for the home folder.
#include "home_folder.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace tavro {

EnvLookup process_environment()
{
    return [](const char *name) -> std::optional<std::string> {
        const char *value = std::getenv(name);
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    };
}

std::optional<std::string> account_home()
{
    std::string buf(16384, '\0');
    passwd pw{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
        return std::string(found->pw_dir);
    }
    return std::nullopt;
}

std::optional<std::string> home_folder(const EnvLookup &env, const AccountHome &account)
{
    if (auto home = env("HOME"); home && !home->empty()) {
        return home;
    }
    return account ? account() : std::nullopt;
}

} // namespace tavro

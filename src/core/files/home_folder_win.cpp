// The environment on Windows: the wide environment as UTF-8; the profile folder is what
// the environment names.
#include "home_folder.h"

#include "path_text.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace tavro {

EnvLookup process_environment()
{
    return [](const char *name) -> std::optional<std::string> {
        const std::string_view narrow(name);
        const std::wstring wide_name(narrow.begin(), narrow.end());
        const wchar_t *value = _wgetenv(wide_name.c_str());
        if (value == nullptr) {
            return std::nullopt;
        }
        return path_utf8(std::filesystem::path(value));
    };
}

std::optional<std::string> account_home()
{
    return std::nullopt;
}

std::optional<std::string> home_folder(const EnvLookup &env, const AccountHome &account)
{
    if (auto profile = env("USERPROFILE"); profile && !profile->empty()) {
        return profile;
    }
    auto drive = env("HOMEDRIVE");
    auto path = env("HOMEPATH");
    if (drive && path && !path->empty()) {
        return *drive + *path;
    }
    return account ? account() : std::nullopt;
}

} // namespace tavro

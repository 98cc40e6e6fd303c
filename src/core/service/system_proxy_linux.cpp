#include "system_proxy.h"

#include <cstdlib>

namespace tavro {

ProxyRoute system_proxy(const std::string &url, std::chrono::milliseconds)
{
    const ProxyEnvironment env = [](const char *name) -> std::optional<std::string> {
        const char *value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    // libcurl follows the variables by itself; the proxy they name is only told.
    return environment_route(url, env).value_or(ProxyRoute{});
}

} // namespace tavro

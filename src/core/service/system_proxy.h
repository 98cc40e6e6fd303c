// The proxy the system gives for a request to the service, one file per platform: Linux
// keeps the environment's variables (libcurl reads them); Windows takes them too when they
// are set and otherwise the current user's Internet Settings, through WinHTTP (a manual
// proxy with its bypass list, a proxy script, automatic detection).
#pragma once

#include "proxy_rules.h"

#include <chrono>
#include <string>

namespace tavro {

// A proxy script or automatic detection that takes longer than `wait` counts as no
// proxy, and the route's note says so. Blocks the calling thread for at most about `wait`;
// never call it on the UI thread.
ProxyRoute system_proxy(const std::string &url, std::chrono::milliseconds wait);

} // namespace tavro

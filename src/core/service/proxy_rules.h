// Which way a request to the service goes: the rules shared by every platform, from the
// proxy variables of the environment and from proxy lists and bypass lists as Windows'
// Internet Settings and proxy scripts give them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavro {

struct ProxyRoute
{
    enum class Way {
        environment, // libcurl follows http_proxy, https_proxy and no_proxy by itself
        direct,
        proxy,
    };
    Way way = Way::environment;
    // host:port of the proxy in the way, when one is known (for the failures' descriptions).
    std::string proxy;
    // Said once to the user: a proxy script or detection that gave no answer.
    std::string note;
    // The user name and password in the proxy's variable, kept out of every text.
    std::string credentials;
};

// The scheme and the host name of a URL, lower case; empty when the URL has none.
struct UrlParts
{
    std::string scheme;
    std::string host; // without brackets for IPv6
    std::string port; // as written, or the scheme's default
};
UrlParts url_parts(std::string_view url);

// 127.0.0.0/8, ::1 and localhost: a proxy's own loopback is another machine's, so these
// never go through one.
bool is_loopback(std::string_view host);

// The proxy for `scheme` in a Windows proxy list: "host:port" for every scheme, or entries
// such as "http=host:port;https=host:port", separated by ";" or blanks. The first entry
// that applies, as host:port, or nothing.
std::optional<std::string> proxy_for_scheme(std::string_view list, std::string_view scheme);

// Whether `host` (with `port`) is in a Windows bypass list: entries separated by ";",
// "," or blanks, "*" matching any run of characters, without regard to case; "<local>"
// stands for host names without a dot.
bool bypassed(std::string_view bypass_list, std::string_view host, std::string_view port);

using ProxyEnvironment = std::function<std::optional<std::string>(const char *name)>;

// The proxy the environment names for a request to `url`, as libcurl reads it
// (http_proxy; https_proxy or HTTPS_PROXY; all_proxy or ALL_PROXY), with its scheme and a
// trailing "/" taken off; empty when no_proxy (or NO_PROXY) holds the host. Nothing when
// the environment has no say.
std::optional<std::string> environment_proxy(std::string_view url, const ProxyEnvironment &env);

// The route the environment alone gives, when it names a proxy or excludes the host.
std::optional<ProxyRoute> environment_route(std::string_view url, const ProxyEnvironment &env);

// `text` with each occurrence of `credentials` replaced by "***": libcurl quotes a proxy
// variable it cannot use whole in its failure text.
std::string without_credentials(std::string text, std::string_view credentials);

} // namespace tavro

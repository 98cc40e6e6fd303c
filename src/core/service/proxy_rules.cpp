#include "proxy_rules.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace tavro {

namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::vector<std::string_view> split(std::string_view text, std::string_view separators)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find_first_of(separators, start);
        const std::string_view part =
            trimmed(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
        if (!part.empty()) {
            parts.push_back(part);
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return parts;
}

// "*" matches any run of characters; both sides lower case. Iterative, so no pattern
// takes more than length × length steps.
bool wildcard_match(std::string_view pattern, std::string_view text)
{
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

// The user name and password a proxy is named with ("user:password" of
// "http://user:password@127.0.0.1:3128/"); empty when none.
std::string credentials_of(std::string_view proxy)
{
    proxy = trimmed(proxy);
    if (const std::size_t scheme = proxy.find("://"); scheme != std::string_view::npos) {
        proxy.remove_prefix(scheme + 3);
    }
    const std::size_t at = proxy.rfind('@');
    return at == std::string_view::npos ? std::string() : std::string(proxy.substr(0, at));
}

// A proxy named with a scheme, credentials or a trailing "/"
// ("http://user:password@127.0.0.1:3128/") as host:port: the credentials are never told.
std::string bare_proxy(std::string_view proxy)
{
    proxy = trimmed(proxy);
    if (const std::size_t scheme = proxy.find("://"); scheme != std::string_view::npos) {
        proxy.remove_prefix(scheme + 3);
    }
    if (const std::size_t at = proxy.rfind('@'); at != std::string_view::npos) {
        proxy.remove_prefix(at + 1);
    }
    while (!proxy.empty() && proxy.back() == '/') {
        proxy.remove_suffix(1);
    }
    return std::string(proxy);
}

std::optional<std::string> first_set(const ProxyEnvironment &env,
                                     std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        std::optional<std::string> value = env(name);
        if (value && !trimmed(*value).empty()) {
            return value;
        }
    }
    return std::nullopt;
}

// libcurl's reading of no_proxy: "*" for every host, otherwise names (a leading "." is
// the same name) that match the host or a domain it is in.
bool in_no_proxy(std::string_view list, std::string_view host)
{
    for (std::string_view entry : split(list, ", ")) {
        if (entry == "*") {
            return true;
        }
        if (entry.front() == '.') {
            entry.remove_prefix(1);
        }
        const std::string name = lower(entry);
        if (host == name ||
            (host.size() > name.size() && host.substr(host.size() - name.size()) == name &&
             host[host.size() - name.size() - 1] == '.')) {
            return true;
        }
    }
    return false;
}

// The variable's value that libcurl takes for `url`, as it stands; empty when no_proxy holds
// the host; nothing when the environment has no say.
std::optional<std::string> environment_value(std::string_view url, const ProxyEnvironment &env)
{
    const UrlParts parts = url_parts(url);
    std::optional<std::string> proxy = parts.scheme == "https"
                                           ? first_set(env, {"https_proxy", "HTTPS_PROXY"})
                                           : first_set(env, {"http_proxy"});
    if (!proxy) {
        proxy = first_set(env, {"all_proxy", "ALL_PROXY"});
    }
    const std::optional<std::string> no_proxy = first_set(env, {"no_proxy", "NO_PROXY"});
    if (no_proxy && in_no_proxy(*no_proxy, parts.host)) {
        return std::string();
    }
    return proxy;
}

} // namespace

UrlParts url_parts(std::string_view url)
{
    UrlParts parts;
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) {
        return parts;
    }
    parts.scheme = lower(url.substr(0, scheme_end));
    std::string_view rest = url.substr(scheme_end + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        rest.remove_prefix(at + 1);
    }
    std::string_view port;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        parts.host = lower(rest.substr(1, close == std::string_view::npos ? close : close - 1));
        if (close != std::string_view::npos && close + 1 < rest.size() && rest[close + 1] == ':') {
            port = rest.substr(close + 2);
        }
    } else {
        const std::size_t colon = rest.find(':');
        parts.host = lower(rest.substr(0, colon));
        if (colon != std::string_view::npos) {
            port = rest.substr(colon + 1);
        }
    }
    parts.port = !port.empty() ? std::string(port) : parts.scheme == "https" ? "443" : "80";
    return parts;
}

bool is_loopback(std::string_view host)
{
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::optional<std::string> proxy_for_scheme(std::string_view list, std::string_view scheme)
{
    for (std::string_view entry : split(list, "; \t")) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            return bare_proxy(entry);
        }
        if (lower(trimmed(entry.substr(0, equals))) == scheme) {
            const std::string proxy = bare_proxy(entry.substr(equals + 1));
            if (!proxy.empty()) {
                return proxy;
            }
        }
    }
    return std::nullopt;
}

bool bypassed(std::string_view bypass_list, std::string_view host, std::string_view port)
{
    const std::string name = lower(host);
    const std::string with_port = name + ":" + std::string(port);
    for (std::string_view entry : split(bypass_list, ";, \t")) {
        if (lower(entry) == "<local>") {
            if (name.find('.') == std::string::npos && name.find(':') == std::string::npos) {
                return true;
            }
            continue;
        }
        std::string pattern = lower(entry);
        if (const std::size_t scheme = pattern.find("://"); scheme != std::string::npos) {
            pattern.erase(0, scheme + 3);
        }
        const bool names_port =
            pattern.find(':') != std::string::npos && pattern.find(']') == std::string::npos;
        if (wildcard_match(pattern, names_port ? with_port : name)) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> environment_proxy(std::string_view url, const ProxyEnvironment &env)
{
    const std::optional<std::string> value = environment_value(url, env);
    if (!value) {
        return std::nullopt;
    }
    return bare_proxy(*value);
}

std::optional<ProxyRoute> environment_route(std::string_view url, const ProxyEnvironment &env)
{
    const std::optional<std::string> value = environment_value(url, env);
    if (!value) {
        return std::nullopt;
    }
    ProxyRoute route;
    route.way = ProxyRoute::Way::environment;
    route.proxy = bare_proxy(*value);
    route.credentials = credentials_of(*value);
    return route;
}

std::string without_credentials(std::string text, std::string_view credentials)
{
    if (credentials.empty()) {
        return text;
    }
    for (std::size_t at = 0; (at = text.find(credentials, at)) != std::string::npos;) {
        text.replace(at, credentials.size(), "***");
        at += 3;
    }
    return text;
}

} // namespace tavro

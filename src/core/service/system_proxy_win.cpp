#include "system_proxy.h"

#include "path_text.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winhttp.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tavro {

namespace {

std::wstring wide(const std::string &utf8)
{
    return path_from_utf8(utf8).wstring();
}

std::string utf8(const wchar_t *text)
{
    if (!text) {
        return {};
    }
    const std::wstring_view view(text);
    return utf8_from_utf16(
        std::u16string_view(reinterpret_cast<const char16_t *>(view.data()), view.size()));
}

// The variables as libcurl sees them on Windows: without regard to case.
std::optional<std::string> process_variable(const char *name)
{
    const std::wstring wide_name = wide(name);
    const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) {
        return std::nullopt;
    }
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    value.resize(length < size ? length : 0);
    return utf8(value.c_str());
}

// The current user's Internet Settings, their strings freed when it goes.
struct UserSettings
{
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    bool read = false;

    UserSettings() { read = WinHttpGetIEProxyConfigForCurrentUser(&config) != FALSE; }
    ~UserSettings()
    {
        for (LPWSTR text : {config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass}) {
            if (text) {
                GlobalFree(text);
            }
        }
    }
    UserSettings(const UserSettings &) = delete;
    UserSettings &operator=(const UserSettings &) = delete;
};

struct InternetHandle
{
    HINTERNET handle = nullptr;
    ~InternetHandle()
    {
        if (handle) {
            WinHttpCloseHandle(handle);
        }
    }
};

// What a proxy script (or detection) said, shared with the thread that asks it: a script
// that never answers keeps that thread, and only that thread, waiting.
struct ScriptAnswer
{
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    bool answered = false;
    std::string proxies; // WinHTTP's list; empty: direct
    DWORD error = 0;
};

void ask_script(const std::shared_ptr<ScriptAnswer> &answer, const std::wstring &url,
                const std::wstring &script, bool detect)
{
    bool answered = false;
    std::string proxies;
    DWORD error = 0;
    InternetHandle session;
    session.handle = WinHttpOpen(L"TavroCapture", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session.handle) {
        error = GetLastError();
    } else {
        WINHTTP_AUTOPROXY_OPTIONS options{};
        if (!script.empty()) {
            options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
            options.lpszAutoConfigUrl = script.c_str();
        } else if (detect) {
            options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
            options.dwAutoDetectFlags =
                WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        }
        options.fAutoLogonIfChallenged = TRUE;
        WINHTTP_PROXY_INFO info{};
        if (WinHttpGetProxyForUrl(session.handle, url.c_str(), &options, &info)) {
            answered = true;
            if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
                proxies = utf8(info.lpszProxy);
            }
        } else {
            error = GetLastError();
        }
        if (info.lpszProxy) {
            GlobalFree(info.lpszProxy);
        }
        if (info.lpszProxyBypass) {
            GlobalFree(info.lpszProxyBypass);
        }
    }
    {
        std::lock_guard lock(answer->mutex);
        answer->done = true;
        answer->answered = answered;
        answer->proxies = std::move(proxies);
        answer->error = error;
    }
    answer->done_changed.notify_all();
}

std::string seconds_text(std::chrono::milliseconds wait)
{
    const auto whole = (wait.count() + 999) / 1000;
    return std::to_string(whole) + (whole == 1 ? " second" : " seconds");
}

ProxyRoute direct(std::string note = {})
{
    ProxyRoute route;
    route.way = ProxyRoute::Way::direct;
    route.note = std::move(note);
    return route;
}

ProxyRoute through(std::string proxy, std::string note = {})
{
    ProxyRoute route;
    route.way = ProxyRoute::Way::proxy;
    route.proxy = std::move(proxy);
    route.note = std::move(note);
    return route;
}

} // namespace

ProxyRoute system_proxy(const std::string &url, std::chrono::milliseconds wait)
{
    if (std::optional<ProxyRoute> route = environment_route(url, process_variable)) {
        return *route;
    }
    const UrlParts parts = url_parts(url);
    if (parts.host.empty() || is_loopback(parts.host)) {
        return direct();
    }
    const UserSettings settings;
    if (!settings.read) {
        return direct();
    }
    const WINHTTP_CURRENT_USER_IE_PROXY_CONFIG &config = settings.config;

    std::string note;
    const std::string script = utf8(config.lpszAutoConfigUrl);
    if (!script.empty() || config.fAutoDetect) {
        auto answer = std::make_shared<ScriptAnswer>();
        std::thread(ask_script, answer, wide(url), wide(script), config.fAutoDetect != FALSE)
            .detach();
        std::unique_lock lock(answer->mutex);
        answer->done_changed.wait_for(lock, wait, [&] { return answer->done; });
        if (answer->done && answer->answered) {
            const std::optional<std::string> proxy =
                proxy_for_scheme(answer->proxies, parts.scheme);
            return proxy ? through(*proxy) : direct();
        }
        // Detection that finds nothing is the usual case on a home network: not worth a word.
        if (!script.empty()) {
            note = !answer->done ? "The proxy script " + script + " did not answer within " +
                                       seconds_text(wait) + "; connecting without it."
                                 : "The proxy script " + script + " could not be used (error " +
                                       std::to_string(answer->error) + "); connecting without it.";
        } else if (!answer->done) {
            note = "Automatic proxy detection did not answer within " + seconds_text(wait) +
                   "; connecting without it.";
        }
    }

    const std::string manual = utf8(config.lpszProxy);
    if (!manual.empty() && !bypassed(utf8(config.lpszProxyBypass), parts.host, parts.port)) {
        if (std::optional<std::string> proxy = proxy_for_scheme(manual, parts.scheme)) {
            return through(*proxy, note);
        }
    }
    return direct(note);
}

} // namespace tavro

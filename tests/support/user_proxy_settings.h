// The current user's proxy settings as Windows' own Settings page stores them (the binary
// value DefaultConnectionSettings, which WinHTTP reads), set for one test and put back as
// they were afterwards. Windows only.
#pragma once

#ifdef _WIN32

#include <string>
#include <vector>

namespace tavro::test {

struct UserProxy
{
    bool auto_detect = false;
    std::string proxy;  // "host:port", or "http=...;https=..."; empty: none
    std::string bypass; // such as "<local>;*.example"
    std::string script; // the proxy script's URL; empty: none
};

class UserProxySettings
{
public:
    // Writes `settings`; the value before it comes back when the object goes.
    explicit UserProxySettings(const UserProxy &settings);
    ~UserProxySettings();
    UserProxySettings(const UserProxySettings &) = delete;
    UserProxySettings &operator=(const UserProxySettings &) = delete;

    // The stored form: DWORD 0x46, a counter, the flags (1 direct, 2 manual proxy, 4 script,
    // 8 detection), then the proxy, the bypass list and the script URL, each a DWORD length
    // and ANSI text, then zeros.
    static std::vector<unsigned char> stored_form(const UserProxy &settings);

private:
    bool had_value_ = false;
    std::vector<unsigned char> before_;
};

} // namespace tavro::test

#endif

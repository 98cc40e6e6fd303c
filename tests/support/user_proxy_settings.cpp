#include "user_proxy_settings.h"

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <stdexcept>

namespace tavro::test {

namespace {

constexpr const wchar_t *CONNECTIONS =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr const wchar_t *VALUE = L"DefaultConnectionSettings";

void put_dword(std::vector<unsigned char> &out, DWORD value)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

void put_text(std::vector<unsigned char> &out, const std::string &text)
{
    put_dword(out, static_cast<DWORD>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

struct Key
{
    HKEY handle = nullptr;
    Key()
    {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, CONNECTIONS, 0, nullptr, 0,
                            KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &handle,
                            nullptr) != ERROR_SUCCESS) {
            throw std::runtime_error("cannot open the Internet Settings' Connections key");
        }
    }
    ~Key() { RegCloseKey(handle); }
    void write(const std::vector<unsigned char> &bytes) const
    {
        if (RegSetValueExW(handle, VALUE, 0, REG_BINARY, bytes.data(),
                           static_cast<DWORD>(bytes.size())) != ERROR_SUCCESS) {
            throw std::runtime_error("cannot write DefaultConnectionSettings");
        }
    }
};

} // namespace

std::vector<unsigned char> UserProxySettings::stored_form(const UserProxy &settings)
{
    DWORD flags = 1;
    if (!settings.proxy.empty()) {
        flags |= 2;
    }
    if (!settings.script.empty()) {
        flags |= 4;
    }
    if (settings.auto_detect) {
        flags |= 8;
    }
    std::vector<unsigned char> bytes;
    put_dword(bytes, 0x46);
    put_dword(bytes, 1);
    put_dword(bytes, flags);
    put_text(bytes, settings.proxy);
    put_text(bytes, settings.bypass);
    put_text(bytes, settings.script);
    bytes.resize(bytes.size() + 32, 0);
    return bytes;
}

UserProxySettings::UserProxySettings(const UserProxy &settings)
{
    const Key key;
    DWORD size = 0;
    if (RegQueryValueExW(key.handle, VALUE, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
        before_.resize(size);
        had_value_ = RegQueryValueExW(key.handle, VALUE, nullptr, nullptr, before_.data(), &size) ==
                     ERROR_SUCCESS;
        before_.resize(size);
    }
    key.write(stored_form(settings));
}

UserProxySettings::~UserProxySettings()
{
    try {
        const Key key;
        if (had_value_) {
            key.write(before_);
        } else {
            RegDeleteValueW(key.handle, VALUE);
        }
    } catch (...) {
        // Never throw from a destructor; scripts/wine-tests.sh clears the value per run.
    }
}

} // namespace tavro::test

#endif

#include "environment.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>
#else
#include <cstdlib>
#endif

namespace tavro::test {

#ifdef _WIN32

namespace {

std::wstring widen(const std::string &utf8)
{
    if (utf8.empty()) {
        return {};
    }
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

} // namespace

void set_variable(const std::string &name, const std::string &value)
{
    _wputenv_s(widen(name).c_str(), widen(value).c_str());
    SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str());
}

void remove_variable(const std::string &name)
{
    _wputenv_s(widen(name).c_str(), L"");
    SetEnvironmentVariableW(widen(name).c_str(), nullptr);
}

#else

void set_variable(const std::string &name, const std::string &value)
{
    setenv(name.c_str(), value.c_str(), 1);
}

void remove_variable(const std::string &name)
{
    unsetenv(name.c_str());
}

#endif

} // namespace tavro::test

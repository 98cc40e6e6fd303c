/*
 * Changes variables of the running process; on Windows the C runtime's copy and the system's are
 * each updated.
 */
#include "environment.h"

#ifdef _WIN32
#include "wide_text.h"
#endif

#include <cstdlib>

namespace tavro::test {

#ifdef _WIN32

void set_variable(const std::string &name, const std::string &value)
{
    _wputenv_s(widen(name).c_str(), widen(value).c_str());
    SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str());
}

void remove_variable(const std::string &name)
{
    // For _wputenv_s an empty value means removal; the system call takes a null pointer for that.
    _wputenv_s(widen(name).c_str(), L"");
    SetEnvironmentVariableW(widen(name).c_str(), nullptr);
}

#else

void set_variable(const std::string &name, const std::string &value)
{
    // The 1 replaces a value already present.
    setenv(name.c_str(), value.c_str(), 1);
}

void remove_variable(const std::string &name)
{
    unsetenv(name.c_str());
}

#endif

} // namespace tavro::test

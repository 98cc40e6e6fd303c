// What every fuzz target shares: reporting a broken property so that libFuzzer (or the
// replay main) stops with the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz_support {

// abort() rather than an exception: libFuzzer keeps the input as a crash either way,
// and the message says which property failed.
[[noreturn]] inline void broken(const char *property)
{
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

inline void expect(bool holds, const char *property)
{
    if (!holds)
        broken(property);
}

} // namespace fuzz_support

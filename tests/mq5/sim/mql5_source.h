// Maps what an MQL5 program's source has beyond C++, for the class body that includes it
// (see map_mql5_source.cmake): `input` variables become read-only members, and each
// `#property` line, rewritten as MQL5_PROPERTY(name, value), is checked against the
// reference's list of properties and their limits.
#pragma once

#include <cstddef>

#define input const
#define MQL5_PROPERTY(name, ...)                                                                   \
    static_assert(mql5::property_##name(__VA_ARGS__), "#property " #name " out of its limits");

namespace mql5 {

template<std::size_t N> constexpr bool property_copyright(const char (&)[N])
{
    return true;
}
template<std::size_t N> constexpr bool property_link(const char (&)[N])
{
    return true;
}
// "Program version, maximum 31 characters".
template<std::size_t N> constexpr bool property_version(const char (&)[N])
{
    return N - 1 <= 31;
}
// All description lines together hold at most 511 characters.
template<std::size_t N> constexpr bool property_description(const char (&)[N])
{
    return N - 1 <= 511;
}
template<std::size_t N> constexpr bool property_icon(const char (&)[N])
{
    return true;
}
constexpr bool property_strict()
{
    return true;
}

} // namespace mql5

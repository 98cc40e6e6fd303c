// SHA-256 of a file's bytes, to tell whether a file is still the one the set-up placed.
#pragma once

#include <string>
#include <string_view>

namespace tavro::advisor {

// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

} // namespace tavro::advisor

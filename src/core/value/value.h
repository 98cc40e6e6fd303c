// The value model shared by settings records, reply bodies and capture results:
// insertion-ordered JSON with integers and reals kept apart, the blank rule, and the
// rendering of values into the texts the user and the service see.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace tavro {

using Value = nlohmann::ordered_json;

// Deeper input is refused at parse time, so every later copy, render or destruction
// of a value stays far from the stack limit whatever a file or a reply holds.
inline constexpr int MAX_DEPTH = 512;

// Parses one JSON text; nullopt when it is not JSON or nests deeper than MAX_DEPTH.
std::optional<Value> parse_json(std::string_view text);

// The member `key` of `v` when `v` is an object holding it; nullptr otherwise.
const Value *member(const Value &v, std::string_view key);

// Absent (nullptr), null, false, numeric zero, "", [] and {} are blank.
bool is_blank(const Value *v);
inline bool is_blank(const Value &v)
{
    return is_blank(&v);
}

// The first candidate that is not blank; the fallback, unchanged, when all are.
Value first_non_blank(std::initializer_list<const Value *> candidates, const Value &fallback);

// The rendering used for window texts, the signal word and upload form fields:
// strings bare at the top level, quoted inside containers; "True", "False", "None".
std::string render(const Value &v);
// Rendering of an absent value: "None".
std::string render(const Value *v);
// The first `n` code points of render(v), without rendering more of a large value than
// that takes.
std::string render_cut(const Value &v, std::size_t n);
std::string render_cut(const Value *v, std::size_t n);
// Shortest round-trip form with ".0" on whole values, exponent below 1e-4 and from 1e16.
std::string render_real(double d);

// A region member as a whole number: integers stay, reals are truncated toward zero,
// true and false are 1 and 0, a text must hold an optionally signed whole decimal number
// (blanks around it allowed). Anything else, or a value beyond 64 bits, gives nullopt.
std::optional<std::int64_t> to_integer(const Value &v);

// Removes white space (ASCII blanks, tabs, line ends, vertical tab, form feed) at both ends.
std::string trim(std::string_view s);

// Bytes decoded as UTF-8, each invalid sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view bytes);
// The first `n` code points of a valid UTF-8 text.
std::string cut_code_points(std::string_view utf8, std::size_t n);
// Number of code points of a valid UTF-8 text.
std::size_t count_code_points(std::string_view utf8);

} // namespace tavro

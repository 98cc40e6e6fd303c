// The settings file's layout: two-space indent, ASCII only, reals as the value
// rendering writes them, and the caller's choice of line break.
#pragma once

#include "value.h"

#include <string>
#include <string_view>

namespace tavro {

// "\r\n" on Windows, "\n" elsewhere: the line break of text files this program writes.
std::string_view platform_line_break();

// `v` as an indented JSON text, with no line break after the last line.
std::string write_pretty_json(const Value &v, std::string_view line_break = platform_line_break());

} // namespace tavro

// Texts the window builds from reply and settings values, cut to what a line can show, so
// that a value of megabytes never reaches a widget.
#pragma once

#include "value.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tavro {

// The most code points one value shows, the ellipsis of a cut included.
inline constexpr std::size_t DISPLAY_LENGTH = 200;

// `utf8` unchanged when it has at most DISPLAY_LENGTH code points; otherwise its first
// DISPLAY_LENGTH - 1 and "…".
std::string display_cut(std::string_view utf8);

// The value by the rendering rule, cut as display_cut does; renders no more of a large
// value than that needs. An absent value shows "None".
std::string shown(const Value &v);
std::string shown(const Value *v);

} // namespace tavro

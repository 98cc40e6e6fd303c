#include "path_text.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

constexpr char32_t REPLACEMENT = 0xfffd;

void append_utf8(std::string &text, char32_t code)
{
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xc0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xe0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        text += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        text += static_cast<char>(0xf0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        text += static_cast<char>(0x80 | (code & 0x3f));
    }
}

bool is_high(char16_t unit)
{
    return unit >= 0xd800 && unit <= 0xdbff;
}

bool is_low(char16_t unit)
{
    return unit >= 0xdc00 && unit <= 0xdfff;
}

} // namespace

std::string utf8_from_utf16(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at];
        if (is_high(unit) && at + 1 < text.size() && is_low(text[at + 1])) {
            append_utf8(out, 0x10000 + ((char32_t(unit) - 0xd800) << 10) + (text[at + 1] - 0xdc00));
            ++at;
        } else if (is_high(unit) || is_low(unit)) {
            append_utf8(out, REPLACEMENT);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

bool is_well_formed(std::u16string_view text)
{
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (is_high(text[at])) {
            if (at + 1 >= text.size() || !is_low(text[at + 1])) {
                return false;
            }
            ++at;
        } else if (is_low(text[at])) {
            return false;
        }
    }
    return true;
}

} // namespace tavro

#include "mql5_string.h"

namespace mql5 {

std::u16string utf16_of(std::string_view utf8)
{
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        char32_t c = lead;
        std::size_t length = 1;
        if (lead >= 0xF0) {
            c = lead & 0x07;
            length = 4;
        } else if (lead >= 0xE0) {
            c = lead & 0x0F;
            length = 3;
        } else if (lead >= 0xC0) {
            c = lead & 0x1F;
            length = 2;
        }
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        i += length;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

string string_of_utf8(std::string_view utf8)
{
    return StringAccess::make(utf16_of(utf8));
}

std::string utf8_of(const string &s)
{
    const std::u16string &text = StringAccess::text(s);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace mql5

int StringLen(const string &text)
{
    return static_cast<int>(mql5::StringAccess::text(text).size());
}

unsigned short StringGetCharacter(const string &text, int pos)
{
    if (pos < 0 || pos >= StringLen(text)) {
        return 0;
    }
    return mql5::StringAccess::text(text)[static_cast<std::size_t>(pos)];
}

string StringSubstr(const string &text, int start, int length)
{
    if (start < 0 || start >= StringLen(text)) {
        return {};
    }
    const std::u16string &all = mql5::StringAccess::text(text);
    return mql5::StringAccess::make(
        length < 0 ? all.substr(static_cast<std::size_t>(start))
                   : all.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length)));
}

int StringFind(const string &string_value, const string &match_substring, int start_pos)
{
    const std::u16string &all = mql5::StringAccess::text(string_value);
    if (start_pos < 0 || static_cast<std::size_t>(start_pos) > all.size()) {
        return -1;
    }
    const std::size_t at =
        all.find(mql5::StringAccess::text(match_substring), static_cast<std::size_t>(start_pos));
    return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

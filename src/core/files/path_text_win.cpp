// Paths as text on Windows, whose names are UTF-16 and may hold a lone surrogate.
#include "path_text.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

constexpr char32_t REPLACEMENT = 0xfffd;

// One code point from UTF-8 at `at`, or U+FFFD for a byte that starts none.
char32_t next_code_point(std::string_view text, std::size_t &at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    std::size_t length = first < 0x80           ? 1
                         : (first >> 5) == 0x6  ? 2
                         : (first >> 4) == 0xe  ? 3
                         : (first >> 3) == 0x1e ? 4
                                                : 0;
    if (length == 0 || at + length > text.size()) {
        ++at;
        return REPLACEMENT;
    }
    char32_t code = length == 1 ? first : first & (0x7f >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) {
            ++at;
            return REPLACEMENT;
        }
        code = (code << 6) | (byte(at + i) & 0x3f);
    }
    constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    at += length;
    if (code < SMALLEST[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
        return REPLACEMENT;
    }
    return code;
}
} // namespace

std::string path_utf8(const fs::path &path)
{
    const std::wstring &wide = path.native();
    return utf8_from_utf16(
        std::u16string_view(reinterpret_cast<const char16_t *>(wide.data()), wide.size()));
}

fs::path path_from_utf8(std::string_view text)
{
    std::wstring wide;
    wide.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char32_t code = next_code_point(text, at);
        if (code >= 0x10000) {
            wide += static_cast<wchar_t>(0xd800 + ((code - 0x10000) >> 10));
            wide += static_cast<wchar_t>(0xdc00 + ((code - 0x10000) & 0x3ff));
        } else {
            wide += static_cast<wchar_t>(code);
        }
    }
    return fs::path(wide);
}

bool has_text_name(const fs::path &path)
{
    const std::wstring &wide = path.native();
    return is_well_formed(
        std::u16string_view(reinterpret_cast<const char16_t *>(wide.data()), wide.size()));
}

} // namespace tavro

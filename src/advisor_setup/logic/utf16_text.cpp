#include "utf16_text.h"

namespace tavro::advisor {

std::optional<std::u16string> decode_utf16le(std::string_view bytes)
{
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xff &&
        static_cast<unsigned char>(bytes[1]) == 0xfe) {
        bytes.remove_prefix(2);
    } else if (bytes.size() < 2 || bytes[0] == '\0' || bytes[1] != '\0' ||
               static_cast<unsigned char>(bytes[0]) >= 0x80) {
        return std::nullopt;
    }
    if (bytes.size() % 2 != 0) {
        return std::nullopt;
    }
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (std::size_t at = 0; at < bytes.size(); at += 2) {
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
    }
    return text;
}

std::string encode_utf16le(std::u16string_view text)
{
    std::string bytes = "\xff\xfe";
    bytes.reserve(2 + 2 * text.size());
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xff);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

} // namespace tavro::advisor

/*
 * Turns UTF-16LE bytes into code units, and separately checks that surrogates come in proper
 * pairs, which decoding does not do.
 */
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
        // The low byte comes first: 41 04 gives 0x0441. Going through unsigned char stops bytes
        // from 0x80 up being sign-extended.
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
    }
    return text;
}

// D83D followed by DE00 passes; either one alone, or the two swapped, fails.
bool is_well_formed(std::u16string_view text)
{
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at];
        if (unit >= 0xd800 && unit <= 0xdbff) {
            if (at + 1 >= text.size() || text[at + 1] < 0xdc00 || text[at + 1] > 0xdfff) {
                return false;
            }
            ++at;
        } else if (unit >= 0xdc00 && unit <= 0xdfff) {
            return false;
        }
    }
    return true;
}

} // namespace tavro::advisor

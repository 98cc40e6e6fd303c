#include "origin_file.h"

#include "error_text.h"
#include "path_text.h"
#include "utf16_text.h"
#include "whole_file.h"

namespace tavro::advisor {

namespace {

// A path is far shorter; anything larger is not the terminal's file.
constexpr std::size_t ORIGIN_LIMIT = 64 * 1024;

bool is_blank(char16_t unit)
{
    return unit == u' ' || unit == u'\t' || unit == u'\0';
}

OriginFile refused(std::string problem)
{
    OriginFile origin;
    origin.problem = std::move(problem);
    return origin;
}

} // namespace

OriginFile parse_origin_text(std::string_view bytes)
{
    if (bytes.empty() || (bytes.size() == 2 && static_cast<unsigned char>(bytes[0]) == 0xff &&
                          static_cast<unsigned char>(bytes[1]) == 0xfe)) {
        return refused("is empty");
    }
    const std::optional<std::u16string> decoded = decode_utf16le(bytes);
    if (!decoded) {
        return refused("is not UTF-16LE text as MT5 writes it");
    }
    std::u16string_view text = *decoded;
    // One line: what follows a line break is not part of the path.
    if (const auto end = text.find_first_of(u"\r\n"); end != std::u16string_view::npos) {
        text = text.substr(0, end);
    }
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return refused("is empty");
    }
    for (char16_t unit : text) {
        if (unit < 0x20) {
            return refused("holds control characters, not a folder");
        }
    }
    if (!is_well_formed(text)) {
        return refused("is not well-formed UTF-16");
    }
    OriginFile origin;
    origin.installation = std::filesystem::path(std::u16string(text));
    if (!origin.installation.is_absolute()) {
        return refused("names no full folder path (" + path_utf8(origin.installation) + ")");
    }
    return origin;
}

OriginFile read_origin_file(const std::filesystem::path &file)
{
    const WholeFile read = read_whole_file(file, ORIGIN_LIMIT);
    if (read.error) {
        return refused("cannot be read: " + describe(read.error));
    }
    return parse_origin_text(read.bytes);
}

} // namespace tavro::advisor

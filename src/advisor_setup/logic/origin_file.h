// origin.txt in a terminal's data folder: the folder MT5 is installed in (terminal64.exe,
// MetaEditor64.exe), one line of UTF-16LE text with a byte-order mark.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavro::advisor {

inline constexpr const char *ORIGIN_FILE_NAME = "origin.txt";

struct OriginFile
{
    std::filesystem::path installation; // empty when the file gives none
    std::string problem;                // why, when it gives none
};

// Whether the folder exists is not asked here: a terminal that was moved or removed still
// has its data folder, and its files are placed all the same.
OriginFile read_origin_file(const std::filesystem::path &file);
OriginFile parse_origin_text(std::string_view bytes);

} // namespace tavro::advisor

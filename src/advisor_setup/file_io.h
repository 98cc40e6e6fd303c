// Whole small files read and written for the set-up, with every failure said in words: a
// trader's folder may be read-only, full, or hold a file another program has open.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tavro::advisor {

struct FileBytes
{
    std::string bytes;
    bool missing = false; // there is no such file
    std::string problem;  // why it could not be read; empty when it was
};

// The file's bytes; a file larger than `limit` is not read and says so.
FileBytes read_file(const std::filesystem::path &file, std::size_t limit);

// Writes `bytes` to a temporary file beside `target` and renames it over `target`, so the
// target is either as it was or complete. Returns why it failed, or "" on success.
std::string write_file_replacing(const std::filesystem::path &target, std::string_view bytes);

// A path as UTF-8 text, and back.
std::string utf8(const std::filesystem::path &path);
std::filesystem::path from_utf8(std::string_view text);

// An error in the words the system has for it.
std::string describe(const std::error_code &error);

} // namespace tavro::advisor

// What the whole-file writer needs of each platform (whole_file_posix.cpp,
// whole_file_win.cpp); whole_file.h has the rest of their operations.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

namespace tavro::whole_file_platform {

struct FileCloser
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using ReadStream = std::unique_ptr<std::FILE, FileCloser>;

// The file opened for reading bytes, not inherited by child processes; null with errno
// set when it cannot be.
ReadStream open_for_reading(const std::filesystem::path &path);

// 64 bits from the system's own random source; none when it fails.
std::optional<std::uint64_t> system_random_bits();

inline std::error_code name_taken()
{
    return std::make_error_code(std::errc::file_exists);
}

} // namespace tavro::whole_file_platform

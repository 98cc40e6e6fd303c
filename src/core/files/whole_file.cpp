#include "whole_file.h"

#include "whole_file_platform.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>

namespace tavro {

namespace fs = std::filesystem;

namespace {

// A clash of random names only happens by accident; a few tries are plenty.
constexpr int TEMP_NAME_TRIES = 8;
constexpr std::size_t READ_CHUNK = 64 * 1024;

// The system's source first: the standard library's default is the processor's seed
// instruction, which takes tens of microseconds a draw in some virtual machines.
std::uint64_t random_bits()
{
    if (const auto bits = whole_file_platform::system_random_bits()) {
        return *bits;
    }
    std::random_device random;
    return (std::uint64_t{random()} << 32) | random();
}

} // namespace

WholeFile read_whole_file(const fs::path &file, std::size_t limit)
{
    WholeFile result;
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (status.type() == fs::file_type::not_found) {
        result.missing = true;
        result.error = std::make_error_code(std::errc::no_such_file_or_directory);
        return result;
    }
    if (error) {
        result.error = error;
        return result;
    }
    if (!fs::is_regular_file(status)) {
        result.error = fs::is_directory(status) ? std::make_error_code(std::errc::is_a_directory)
                                                : std::make_error_code(std::errc::invalid_argument);
        return result;
    }
    errno = 0;
    const auto stream = whole_file_platform::open_for_reading(file);
    if (!stream) {
        result.error = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
        return result;
    }
    std::string buffer(READ_CHUNK, '\0');
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), stream.get());
        if (got == 0) {
            break;
        }
        if (result.bytes.size() + got > limit) {
            result.bytes.clear();
            result.too_large = true;
            result.error = std::make_error_code(std::errc::file_too_large);
            return result;
        }
        result.bytes.append(buffer.data(), got);
    }
    if (std::ferror(stream.get())) {
        result.bytes.clear();
        result.error = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
    }
    return result;
}

fs::path temp_path_beside(const fs::path &target, std::size_t hex_digits)
{
    constexpr char HEX[] = "0123456789abcdef";
    fs::path name = target.filename();
    std::string suffix = ".";
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < hex_digits; ++i) {
        if (i % 16 == 0) {
            bits = random_bits();
        }
        suffix += HEX[bits & 0xf];
        bits >>= 4;
    }
    suffix += ".tmp";
    name += suffix;
    return target.parent_path() / name;
}

namespace {

// A new temporary file beside `target` holding `bytes`, its name in `write`.
std::error_code create_temporary(WholeWrite &write, const fs::path &target, std::string_view bytes,
                                 const WriteOptions &options)
{
    std::error_code error;
    for (int attempt = 0; attempt < TEMP_NAME_TRIES; ++attempt) {
        write.temporary = temp_path_beside(target, options.temp_hex_digits);
        error = create_new_file(write.temporary, bytes, options.durable);
        if (error != std::errc::file_exists) {
            break;
        }
    }
    return error;
}

} // namespace

WholeWrite write_file_replacing(const fs::path &target, std::string_view bytes,
                                const WriteOptions &options)
{
    WholeWrite write;
    write.error = create_temporary(write, target, bytes, options);
    if (write.error && options.create_folder) {
        // Whatever else refused the file, a folder that was there already would again.
        std::error_code made;
        if (fs::create_directories(target.parent_path(), made) && !made) {
            write.error = create_temporary(write, target, bytes, options);
        }
    }
    if (write.error) {
        write.created = false;
        return write;
    }
    try {
        write.error = options.rename ? options.rename(write.temporary, target)
                                     : rename_replacing(write.temporary, target, options.durable);
    } catch (...) {
        write.error = std::make_error_code(std::errc::operation_not_permitted);
    }
    if (write.error) {
        std::error_code ignored;
        fs::remove(write.temporary, ignored);
    }
    return write;
}

} // namespace tavro

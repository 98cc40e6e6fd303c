#include "whole_file.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>

#ifdef _WIN32
#include "win_handle.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tavro {

namespace fs = std::filesystem;

namespace {

// A clash of random names only happens by accident; a few tries are plenty.
constexpr int TEMP_NAME_TRIES = 8;
constexpr std::size_t READ_CHUNK = 64 * 1024;

std::error_code name_taken()
{
    return std::make_error_code(std::errc::file_exists);
}

struct FileCloser
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};

std::unique_ptr<std::FILE, FileCloser> open_for_reading(const fs::path &path)
{
#ifdef _WIN32
    return std::unique_ptr<std::FILE, FileCloser>(_wfopen(path.c_str(), L"rb"));
#else
    return std::unique_ptr<std::FILE, FileCloser>(std::fopen(path.c_str(), "rbe"));
#endif
}

#ifdef _WIN32

std::error_code last_error()
{
    return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

std::error_code write_all(HANDLE file, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) {
            return last_error();
        }
        if (written == 0) {
            return std::make_error_code(std::errc::io_error);
        }
        done += written;
    }
    return {};
}

#else

std::error_code errno_error(int number)
{
    return std::error_code(number != 0 ? number : EIO, std::generic_category());
}

std::error_code write_all(int fd, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return errno_error(n < 0 ? errno : EIO);
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

#endif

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
    const auto stream = open_for_reading(file);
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
    std::random_device random;
    constexpr char HEX[] = "0123456789abcdef";
    fs::path name = target.filename();
    std::string suffix = ".";
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < hex_digits; ++i) {
        if (i % 8 == 0) {
            bits = random();
        }
        suffix += HEX[bits & 0xf];
        bits >>= 4;
    }
    suffix += ".tmp";
    name += suffix;
    return target.parent_path() / name;
}

#ifdef _WIN32

std::error_code create_new_file(const fs::path &file, std::string_view bytes, bool durable)
{
    WinHandle handle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
            return name_taken();
        }
        return std::error_code(static_cast<int>(error), std::system_category());
    }
    std::error_code error = write_all(handle.get(), bytes);
    if (!error && durable && !FlushFileBuffers(handle.get())) {
        error = last_error();
    }
    if (!handle.reset() && !error) {
        error = last_error();
    }
    if (error) {
        DeleteFileW(file.c_str());
    }
    return error;
}

std::error_code rename_no_replace(const fs::path &from, const fs::path &to)
{
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return {};
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        return name_taken();
    }
    return std::error_code(static_cast<int>(error), std::system_category());
}

std::error_code rename_replacing(const fs::path &from, const fs::path &to, bool durable)
{
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0);
    DWORD error = 0;
    for (int attempt = 0; attempt < 6; ++attempt) {
        if (attempt > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (MoveFileExW(from.c_str(), to.c_str(), flags)) {
            return {};
        }
        error = GetLastError();
    }
    return std::error_code(static_cast<int>(error), std::system_category());
}

#else

std::error_code create_new_file(const fs::path &file, std::string_view bytes, bool durable)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno == EEXIST ? name_taken() : errno_error(errno);
    }
    std::error_code error = write_all(fd, bytes);
    if (!error && durable && ::fsync(fd) != 0) {
        error = errno_error(errno);
    }
    if (::close(fd) != 0 && !error) {
        error = errno_error(errno);
    }
    if (error) {
        ::unlink(file.c_str());
    }
    return error;
}

std::error_code rename_no_replace(const fs::path &from, const fs::path &to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without the flag: a link made without replacing, then the old name
        // taken away, never replaces either.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return {};
        }
        error = errno;
        if (error != EEXIST) {
            std::error_code probe;
            if (fs::exists(fs::symlink_status(to, probe))) {
                return name_taken();
            }
            if (::rename(from.c_str(), to.c_str()) == 0) {
                return {};
            }
            error = errno;
        }
    }
    return error == EEXIST ? name_taken() : errno_error(error);
}

std::error_code rename_replacing(const fs::path &from, const fs::path &to, bool durable)
{
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return errno_error(errno);
    }
    if (durable) {
        // Make the rename itself reach the disk; a folder that cannot be synced changes
        // nothing.
        const fs::path folder = to.has_parent_path() ? to.parent_path() : fs::path(".");
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
    return {};
}

#endif

WholeWrite write_file_replacing(const fs::path &target, std::string_view bytes,
                                const WriteOptions &options)
{
    WholeWrite write;
    for (int attempt = 0; attempt < TEMP_NAME_TRIES; ++attempt) {
        write.temporary = temp_path_beside(target, options.temp_hex_digits);
        write.error = create_new_file(write.temporary, bytes, options.durable);
        if (write.error != std::errc::file_exists) {
            break;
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

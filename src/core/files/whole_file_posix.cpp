// The whole-file operations on POSIX systems, through file descriptors.
#include "whole_file.h"

#include "fd_handle.h"
#include "whole_file_platform.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tavro {

namespace fs = std::filesystem;

namespace {

std::error_code errno_error(int number)
{
    return std::error_code(number != 0 ? number : EIO, std::generic_category());
}

// Writes from the file's start, whatever its offset; its length is not changed.
std::error_code write_all(int fd, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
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

} // namespace

namespace whole_file_platform {

ReadStream open_for_reading(const fs::path &path)
{
    return ReadStream(std::fopen(path.c_str(), "rbe"));
}

std::optional<std::uint64_t> system_random_bits()
{
    std::uint64_t bits = 0;
    if (::getentropy(&bits, sizeof bits) != 0) {
        return std::nullopt;
    }
    return bits;
}

} // namespace whole_file_platform

std::error_code create_new_file(const fs::path &file, std::string_view bytes, bool durable)
{
    FdHandle fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd) {
        return errno == EEXIST ? whole_file_platform::name_taken() : errno_error(errno);
    }
    std::error_code error = write_all(fd.get(), bytes);
    if (!error && durable && ::fsync(fd.get()) != 0) {
        error = errno_error(errno);
    }
    if (!fd.reset() && !error) {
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
                return whole_file_platform::name_taken();
            }
            if (::rename(from.c_str(), to.c_str()) == 0) {
                return {};
            }
            error = errno;
        }
    }
    return error == EEXIST ? whole_file_platform::name_taken() : errno_error(error);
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
        const FdHandle fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd) {
            ::fsync(fd.get());
        }
    }
    return {};
}

std::error_code rewrite_in_place(const fs::path &file, std::string_view bytes)
{
    FdHandle fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (!fd) {
        return errno_error(errno);
    }
    if (const std::error_code error = write_all(fd.get(), bytes)) {
        return error;
    }
    if (::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0 || !fd.reset()) {
        return errno_error(errno);
    }
    return {};
}

} // namespace tavro

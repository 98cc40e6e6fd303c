#include "signal_file.h"

#include "stale_temp_files.h"
#include "whole_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>

#ifdef _WIN32
#include "win_handle.h"
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace tavro {

namespace {

constexpr std::string_view WHITE_SPACE = " \t\n\r\v\f";
// Temporary names carry 64 random bits as 16 hexadecimal digits.
constexpr std::size_t TEMP_HEX_DIGITS = 16;

// The file's bytes: the trimmed, upper-cased word and CR LF; nothing for a word that
// is not ASCII (the file is ASCII, and the loop never passes one).
std::optional<std::string> file_content(std::string_view signal)
{
    const auto first = signal.find_first_not_of(WHITE_SPACE);
    if (first == std::string_view::npos) {
        signal = {};
    } else {
        signal = signal.substr(first, signal.find_last_not_of(WHITE_SPACE) - first + 1);
    }
    std::string content;
    content.reserve(signal.size() + 2);
    for (const char c : signal) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return std::nullopt;
        }
        content += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    content += "\r\n";
    return content;
}

#ifdef _WIN32

bool write_all(HANDLE h, const std::string &content)
{
    DWORD written = 0;
    return WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
           written == content.size();
}

// Open without truncating, so that a reader sharing the file never sees it empty.
bool rewrite_in_place(const fs::path &path, const std::string &content)
{
    WinHandle file(CreateFileW(path.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && write_all(file.get(), content) && SetEndOfFile(file.get()) && file.reset();
}

std::optional<fs::path> home_folder()
{
    const wchar_t *home = _wgetenv(L"USERPROFILE");
    if (home == nullptr || *home == L'\0') {
        return std::nullopt;
    }
    return fs::path(home);
}

#else

class Fd
{
public:
    explicit Fd(int fd)
        : fd_(fd)
    {}
    ~Fd() { close(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    bool valid() const { return fd_ >= 0; }
    int get() const { return fd_; }
    bool close()
    {
        const bool ok = !valid() || ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }

private:
    int fd_;
};

bool write_all_at_start(int fd, const std::string &content)
{
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n =
            ::pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Open without truncating, so that a reader sharing the file never sees it empty.
bool rewrite_in_place(const fs::path &path, const std::string &content)
{
    Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    return file.valid() && write_all_at_start(file.get(), content) &&
           ::ftruncate(file.get(), static_cast<off_t>(content.size())) == 0 && file.close();
}

std::optional<fs::path> home_folder()
{
    const char *home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        return std::nullopt;
    }
    return fs::path(home);
}

#endif

// The whole new file appears at once, or nothing changes.
bool write_by_replacing(const fs::path &target, const std::string &content,
                        const ReplaceFunction &replace)
{
    WriteOptions options;
    options.temp_hex_digits = TEMP_HEX_DIGITS;
    // Written every few seconds and rewritten in place when need be: not worth a flush.
    options.durable = false;
    options.rename = [&](const fs::path &from, const fs::path &to) {
        return replace(from, to) ? std::error_code()
                                 : std::make_error_code(std::errc::permission_denied);
    };
    return !write_file_replacing(target, content, options).error;
}

} // namespace

fs::path signal_folder(const fs::path &home)
{
    return home / "AppData" / "Roaming" / "MetaQuotes" / "Terminal" / "Common" / "Files";
}

std::optional<fs::path> signal_folder()
{
    if (const auto home = home_folder()) {
        return signal_folder(*home);
    }
    return std::nullopt;
}

bool replace_file(const fs::path &source, const fs::path &target)
{
#ifdef _WIN32
    return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return ::rename(source.c_str(), target.c_str()) == 0;
#endif
}

void write_signal_file_in(const fs::path &folder, std::string_view signal,
                          const ReplaceFunction &replace)
{
    try {
        const auto content = file_content(signal);
        if (!content) {
            return;
        }
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) {
            return;
        }
        const fs::path target = folder / SIGNAL_FILE_NAME;
        // A process killed between creating and renaming its temporary file leaves it.
        remove_stale_temp_files(folder, SIGNAL_FILE_NAME, TEMP_HEX_DIGITS, TEMP_HEX_DIGITS);
        if (!write_by_replacing(target, *content, replace)) {
            // The terminal may hold the file open, which refuses a replace on Windows.
            // Two capture threads overlap after a quick STOP and START; two rewrites in
            // place at once could leave one word cut to the other's length.
            static std::mutex in_place;
            const std::lock_guard lock(in_place);
            rewrite_in_place(target, *content);
        }
    } catch (...) {
        // The next cycle that yields a word writes again.
    }
}

void _write_signal_file(const std::string &signal)
{
    try {
        if (const auto folder = signal_folder()) {
            write_signal_file_in(*folder, signal);
        }
    } catch (...) {
    }
}

} // namespace tavro

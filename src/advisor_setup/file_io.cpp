/*
 * Reads and writes whole files and turns paths and system errors into UTF-8 text. Failures come
 * back as words in the result rather than as exceptions from the file calls, so callers can put
 * them straight into a report. Writing goes through a temporary file in the target's folder, which
 * is removed again when a later step fails.
 */
#include "file_io.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace tavro::advisor {

namespace fs = std::filesystem;

namespace {

// Drops the result of fclose, which does no harm after reading. The writer must see that result,
// so it releases the handle and closes it itself.
struct FileCloser
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// On Windows the wide call takes the path as it is, without passing it through the narrow code
// page. The mode is binary on both branches, so line ends are not translated.
File open_file(const fs::path &path, bool for_writing)
{
#ifdef _WIN32
    return File(_wfopen(path.c_str(), for_writing ? L"wb" : L"rb"));
#else
    return File(std::fopen(path.c_str(), for_writing ? "wb" : "rb"));
#endif
}

std::string errno_text(int number)
{
    return describe(std::error_code(number, std::generic_category()));
}

// Eight random hex digits, four bits from each draw, make a clash with another temporary file
// unlikely: "a.mq5" may become "a.mq5.3f09c2be.tmp".
std::string temporary_name(const fs::path &target)
{
    std::random_device random;
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string suffix;
    for (int i = 0; i < 8; ++i) {
        suffix += DIGITS[random() & 0xf];
    }
    return utf8(target.filename()) + "." + suffix + ".tmp";
}

} // namespace

FileBytes read_file(const fs::path &file, std::size_t limit)
{
    FileBytes result;
    std::error_code error;
    const auto status = fs::status(file, error);
    if (!fs::exists(status)) {
        result.missing = true;
        result.problem = "there is no such file";
        return result;
    }
    if (!fs::is_regular_file(status)) {
        result.problem = "it is not a file";
        return result;
    }
    // Cleared so that an older error is not reported as this one's. If the library sets none, EIO
    // stands in, since number 0 would read as success.
    errno = 0;
    const File stream = open_file(file, false);
    if (!stream) {
        result.problem = errno_text(errno != 0 ? errno : EIO);
        return result;
    }
    char buffer[16384];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, stream.get());
        if (got == 0) {
            break;
        }
        // Checked before appending, so `bytes` never grows past the limit; a file of exactly
        // `limit` bytes is still accepted.
        if (result.bytes.size() + got > limit) {
            result.bytes.clear();
            result.problem = "it is larger than " + std::to_string(limit / 1024) + " KiB";
            return result;
        }
        result.bytes.append(buffer, got);
    }
    // fread gives 0 both at the end of the file and on an error; only ferror tells them apart. The
    // part already read is dropped so that it cannot pass for the whole file.
    if (std::ferror(stream.get())) {
        result.bytes.clear();
        result.problem = errno_text(errno != 0 ? errno : EIO);
    }
    return result;
}

std::string write_file_replacing(const fs::path &target, std::string_view bytes)
{
    // In the same folder as the target, so the rename stays on one volume and does not become a
    // copy.
    const fs::path temporary = target.parent_path() / from_utf8(temporary_name(target));
    {
        errno = 0;
        File stream = open_file(temporary, true);
        if (!stream) {
            return errno_text(errno != 0 ? errno : EIO);
        }
        const bool written =
            std::fwrite(bytes.data(), 1, bytes.size(), stream.get()) == bytes.size();
        // Saved at once because fclose may overwrite it; the first failure is the one worth
        // reporting.
        const int write_errno = errno;
        // A full disk may show only when the buffered bytes reach it.
        const bool closed = std::fclose(stream.release()) == 0;
        if (!written || !closed) {
            const int number = write_errno != 0 ? write_errno : (errno != 0 ? errno : EIO);
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return errno_text(number);
        }
    }
    std::error_code error;
    // Replaces an existing target. The stream is closed by now, as Windows would refuse to rename
    // a file still held open this way.
    fs::rename(temporary, target, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return describe(error);
    }
    return {};
}

// u8string gives char8_t characters in C++20, so they are copied one by one into a plain string.
std::string utf8(const fs::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path from_utf8(std::string_view text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string describe(const std::error_code &error)
{
#ifdef _WIN32
    if (error.category() == std::system_category()) {
        // The system's own words in its own language, not the narrow code page's rendering.
        wchar_t *message = nullptr;
        const DWORD length =
            FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, static_cast<DWORD>(error.value()), 0,
                           reinterpret_cast<wchar_t *>(&message), 0, nullptr);
        // A number the system has no message for falls through to the library's text below.
        if (length != 0 && message != nullptr) {
            std::wstring wide(message, length);
            LocalFree(message);
            // The system ends its messages with a full stop and a line break; they are cut because
            // the text is put inside longer sentences: "Access is denied.\r\n" becomes "Access is
            // denied".
            while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' ||
                                     wide.back() == L' ' || wide.back() == L'.')) {
                wide.pop_back();
            }
            return utf8(fs::path(wide));
        }
    }
#endif
    std::string text = error.message();
    if (text.empty()) {
        text = "error " + std::to_string(error.value());
    }
    return text;
}

} // namespace tavro::advisor

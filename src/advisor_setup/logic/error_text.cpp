#include "error_text.h"

#include "path_text.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace tavro::advisor {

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
        if (length != 0 && message != nullptr) {
            std::wstring wide(message, length);
            LocalFree(message);
            while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' ||
                                     wide.back() == L' ' || wide.back() == L'.')) {
                wide.pop_back();
            }
            return path_utf8(std::filesystem::path(wide));
        }
    }
#endif
    if (error == std::errc::no_such_file_or_directory) {
        return "there is no such file";
    }
    if (error == std::errc::is_a_directory || error == std::errc::invalid_argument) {
        return "it is not a file";
    }
    std::string text = error.message();
    if (text.empty()) {
        text = "error " + std::to_string(error.value());
    }
    return text;
}

std::string describe_at(const std::filesystem::path &path, const std::error_code &error)
{
#ifdef _WIN32
    const bool not_found =
        error.category() == std::system_category() &&
        (error.value() == ERROR_PATH_NOT_FOUND || error.value() == ERROR_FILE_NOT_FOUND ||
         error.value() == ERROR_FILENAME_EXCED_RANGE);
    if (path.native().size() >= MAX_PATH && (not_found || error == std::errc::filename_too_long)) {
        return "its path is " + std::to_string(path.native().size()) +
               " characters long, more than the " + std::to_string(MAX_PATH - 1) +
               " Windows allows where long paths are not turned on";
    }
#else
    (void)path;
#endif
    return describe(error);
}

} // namespace tavro::advisor

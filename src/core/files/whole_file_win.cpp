// The whole-file operations on Windows, through the Win32 file calls.
// rand_s is declared only with this set before the C library's first header.
#define _CRT_RAND_S
#include "whole_file.h"

#include "whole_file_platform.h"
#include "win_handle.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace tavro {

namespace fs = std::filesystem;

namespace {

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

} // namespace

namespace whole_file_platform {

ReadStream open_for_reading(const fs::path &path)
{
    return ReadStream(_wfopen(path.c_str(), L"rb"));
}

std::optional<std::uint64_t> system_random_bits()
{
    unsigned int high = 0;
    unsigned int low = 0;
    if (rand_s(&high) != 0 || rand_s(&low) != 0) {
        return std::nullopt;
    }
    return (std::uint64_t{high} << 32) | low;
}

} // namespace whole_file_platform

std::error_code create_new_file(const fs::path &file, std::string_view bytes, bool durable)
{
    WinHandle handle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
            return whole_file_platform::name_taken();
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
        return whole_file_platform::name_taken();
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

std::error_code rewrite_in_place(const fs::path &file, std::string_view bytes)
{
    // Every kind of sharing, so that a reader holding the file open never refuses it.
    WinHandle handle(CreateFileW(file.c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) {
        return last_error();
    }
    if (const std::error_code error = write_all(handle.get(), bytes)) {
        return error;
    }
    if (!SetEndOfFile(handle.get()) || !handle.reset()) {
        return last_error();
    }
    return {};
}

} // namespace tavro

#include "signal_file.h"

#include "path_text.h"
#include "stale_temp_files.h"
#include "whole_file.h"

#include <mutex>
#include <optional>
#include <system_error>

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
        return signal_folder(path_from_utf8(*home));
    }
    return std::nullopt;
}

bool replace_file(const fs::path &source, const fs::path &target)
{
    return !rename_replacing(source, target, false);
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

void write_signal_file(std::string_view signal, const EnvLookup &env, const AccountHome &account)
{
    try {
        if (const auto home = home_folder(env, account)) {
            write_signal_file_in(signal_folder(path_from_utf8(*home)), signal);
        }
    } catch (...) {
    }
}

void _write_signal_file(const std::string &signal)
{
    write_signal_file(signal, process_environment());
}

} // namespace tavro

#include "signal_file.h"

#include "path_text.h"
#include "signal_writer.h"
#include "whole_file.h"

namespace fs = std::filesystem;

namespace tavro {

namespace {

constexpr std::string_view WHITE_SPACE = " \t\n\r\v\f";

} // namespace

std::optional<std::string> signal_file_content(std::string_view signal)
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
        SignalWriter(folder, replace).write_signal(signal);
    } catch (...) {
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

#include "signal_info_file.h"

#include "signal_file.h"
#include "stale_temp_files.h"
#include "whole_file.h"

#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

namespace tavro {

namespace {

#ifdef _WIN32
constexpr std::string_view LINE_END = "\r\n";
#else
constexpr std::string_view LINE_END = "\n";
#endif
// Temporary names carry 64 random bits as 16 hexadecimal digits.
constexpr std::size_t TEMP_HEX_DIGITS = 16;
// Keeps the line well within what the advisor reads of it.
constexpr std::size_t INSTRUMENT_MAX = 64;

std::string instrument_field(std::string_view instrument)
{
    std::string kept;
    for (const char c : instrument) {
        if (c > ' ' && c < 0x7F && kept.size() < INSTRUMENT_MAX) {
            kept += c;
        }
    }
    return kept.empty() ? std::string("-") : kept;
}

std::string utc_text(std::chrono::system_clock::time_point at)
{
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(at);
    const auto day = floor<days>(seconds);
    const year_month_day date{day};
    const hh_mm_ss time{seconds - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

} // namespace

std::string signal_info_content(const SignalInfo &info)
{
    std::string content = "word=" + info.word + " instrument=" + instrument_field(info.instrument) +
                          " at=" + utc_text(info.at) + " seq=" + std::to_string(info.seq);
    content += LINE_END;
    return content;
}

void write_signal_info_file_in(const fs::path &folder, const SignalInfo &info)
{
    try {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) {
            return;
        }
        // A process killed between creating and renaming its temporary file leaves it.
        remove_stale_temp_files(folder, SIGNAL_INFO_FILE_NAME, TEMP_HEX_DIGITS, TEMP_HEX_DIGITS);
        WriteOptions options;
        options.temp_hex_digits = TEMP_HEX_DIGITS;
        // Written every few seconds: not worth a flush.
        options.durable = false;
        // Where the rename is refused, the file keeps its older line, whose word then no
        // longer matches the signal file's: the advisor reads no instrument from it.
        write_file_replacing(folder / SIGNAL_INFO_FILE_NAME, signal_info_content(info), options);
    } catch (...) {
        // The next cycle that yields a word writes again.
    }
}

void _write_signal_info_file(const SignalInfo &info)
{
    try {
        if (const auto folder = signal_folder()) {
            write_signal_info_file_in(*folder, info);
        }
    } catch (...) {
    }
}

} // namespace tavro

#include "signal_info_file.h"

#include "signal_writer.h"

#include <cstdio>

namespace fs = std::filesystem;

namespace tavro {

namespace {

#ifdef _WIN32
constexpr std::string_view LINE_END = "\r\n";
#else
constexpr std::string_view LINE_END = "\n";
#endif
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
        SignalWriter(folder).write_info(info);
    } catch (...) {
    }
}

void _write_signal_info_file(const SignalInfo &info)
{
    SignalWriter().write_info(info);
}

} // namespace tavro

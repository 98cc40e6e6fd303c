// The one-line file beside the signal file that says which word was written and which
// instrument the service read it for, so that an advisor on another symbol's chart leaves
// the word alone. Written just before each signal file write.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavro {

inline constexpr std::string_view SIGNAL_INFO_FILE_NAME = "tavro_signal_info.txt";

struct SignalInfo
{
    std::string word;       // as written to the signal file
    std::string instrument; // the reply's pair as the window shows it, "" for none
    std::chrono::system_clock::time_point at;
    std::uint64_t seq = 0; // grows with each write of the run
};

// "word=SELL instrument=XAUUSD at=2027-01-05T10:00:03Z seq=12" and the platform's line end:
// ASCII only, the instrument without blanks and what is not printable ASCII, at most 64
// characters of it, "-" where nothing is left.
std::string signal_info_content(const SignalInfo &info);

// Replaces the file in `folder` (created with its parents when missing) whole, or leaves
// it as it was: a reader never meets a torn line. One write, as a run's first
// (signal_writer.h). Never throws.
void write_signal_info_file_in(const std::filesystem::path &folder, const SignalInfo &info);

// Beside the signal file, in the terminal's common files folder; every failure swallowed.
void _write_signal_info_file(const SignalInfo &info);

} // namespace tavro

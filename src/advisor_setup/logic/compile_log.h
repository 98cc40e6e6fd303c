// The log MetaEditor writes for a command-line compile (/log:"FILE"): UTF-16LE lines, the
// last of them like "Result: 0 errors, 0 warnings, 41 msec elapsed". MetaEditor's exit
// status is no documented success flag; this line is the outcome.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::advisor {

struct CompileResult
{
    long errors = 0;
    long warnings = 0;
};

struct CompileLog
{
    enum class State { missing, unreadable, no_result, result };
    State state = State::missing;
    CompileResult result;
    std::string problem; // unreadable: why
};

CompileLog read_compile_log(const std::filesystem::path &file);

// The counts of the last line that starts with "Result:"; nothing when there is no such
// line or it gives no counts. Also reads the log as 8-bit text, should a build write that.
std::optional<CompileResult> parse_compile_log(std::string_view bytes);

} // namespace tavro::advisor

// Running a terminal's own MetaEditor64.exe on the placed advisor, bounded in time: a
// compiler that hangs (a dialog nobody sees, a stuck licence check) is ended.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace tavro::advisor {

inline constexpr const char *METAEDITOR_NAME = "MetaEditor64.exe";
// A compile of the advisor takes well under a second; a minute leaves room for a slow
// first start and keeps the end of an install short when MetaEditor hangs.
inline constexpr std::chrono::seconds COMPILE_TIMEOUT{60};

struct CompilerRun
{
    enum class End { finished, timed_out, not_started };
    End end = End::not_started;
    unsigned long exit_code = 0;
    std::string problem; // not_started: why
};

// "METAEDITOR" /compile:"SOURCE" /log:"LOG", as MetaEditor reads its command line (the
// quotes after the colon keep paths with blanks whole; Windows paths hold no quotes).
std::wstring compile_command_line(const std::filesystem::path &metaeditor,
                                  const std::filesystem::path &source,
                                  const std::filesystem::path &log);

// Starts MetaEditor in its installation folder, inside a job object so that it and any
// process it starts end together, and waits at most `timeout`.
CompilerRun run_compiler(const std::filesystem::path &metaeditor,
                         const std::filesystem::path &source, const std::filesystem::path &log,
                         std::chrono::milliseconds timeout);

} // namespace tavro::advisor

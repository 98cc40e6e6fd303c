// Running a terminal's own MetaEditor64.exe on the placed advisor, as the set-up's logic
// sees it: the Windows part runs it in a job (windows/metaeditor_compiler.h), the tests
// put a fake in its place so that whole runs are tested on any platform.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tavro::advisor {

inline constexpr const char *METAEDITOR_NAME = "MetaEditor64.exe";
// A compile of the advisor takes well under a second; a minute leaves room for a slow
// first start.
inline constexpr std::chrono::seconds COMPILE_TIMEOUT{60};

struct CompilerRun
{
    enum class End { finished, timed_out, not_started, wait_failed };
    End end = End::not_started;
    unsigned long exit_code = 0;
    std::string problem; // not_started, wait_failed: why
};

class Compiler
{
public:
    virtual ~Compiler() = default;
    // Runs `metaeditor` on `source`, its log into `log`, and waits at most `timeout`; a
    // compiler still running then is ended with whatever it started. Safe to call from
    // several threads at once.
    virtual CompilerRun compile(const std::filesystem::path &metaeditor,
                                const std::filesystem::path &source,
                                const std::filesystem::path &log,
                                std::chrono::milliseconds timeout) = 0;
    // When the file was last written, as finely as the file system keeps it; nothing when it
    // is not there. Tells a compile's fresh output from an older one in the same second.
    virtual std::optional<std::uint64_t> written_at(const std::filesystem::path &file) = 0;
};

// "METAEDITOR" /compile:"SOURCE" /log:"LOG", as MetaEditor reads its command line (the
// quotes after the colon keep paths with blanks whole; Windows paths hold no quotes).
std::wstring compile_command_line(const std::filesystem::path &metaeditor,
                                  const std::filesystem::path &source,
                                  const std::filesystem::path &log);

} // namespace tavro::advisor

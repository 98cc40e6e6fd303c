#include "compile_outcome.h"

#include "advisor_files.h"
#include "compile_log.h"
#include "error_text.h"
#include "path_text.h"
#include "placement.h"
#include "sha256.h"
#include "whole_file.h"

#include <cstdint>
#include <optional>

namespace tavro::advisor {

namespace fs = std::filesystem;

namespace {

// An .ex5 is far smaller; this bounds what reading a strange one costs.
constexpr std::size_t PROGRAM_LIMIT = 64 * 1024 * 1024;

// What the .ex5 was before the compile: a compile that leaves it as it was wrote none.
struct ProgramSeen
{
    std::optional<std::uint64_t> written;
    std::string digest; // empty: not there or not read
};

ProgramSeen see_program(Compiler &compiler, const fs::path &program)
{
    ProgramSeen seen;
    seen.written = compiler.written_at(program);
    const WholeFile read = read_whole_file(program, PROGRAM_LIMIT);
    if (!read.error) {
        seen.digest = sha256_hex(read.bytes);
    }
    return seen;
}
CompileOutcome not_compiled(const std::string &why)
{
    return {false, "not compiled: " + why + "; " + COMPILE_BY_HAND};
}

std::string counts(const CompileResult &result)
{
    return std::to_string(result.errors) + (result.errors == 1 ? " error, " : " errors, ") +
           std::to_string(result.warnings) + (result.warnings == 1 ? " warning" : " warnings");
}

CompileOutcome judge(const CompilerRun &run, const CompileLog &log, bool fresh,
                     const fs::path &log_file, std::chrono::milliseconds timeout)
{
    if (run.end == CompilerRun::End::timed_out) {
        return not_compiled("MetaEditor did not finish within " +
                            std::to_string(timeout.count() / 1000) + " s and was ended");
    }
    if (run.end == CompilerRun::End::wait_failed) {
        return not_compiled("waiting for MetaEditor failed (" + run.problem + "); it was ended");
    }
    switch (log.state) {
    case CompileLog::State::missing:
        return not_compiled("MetaEditor wrote no log (" + path_utf8(log_file) + ", exit code " +
                            std::to_string(run.exit_code) + ")");
    case CompileLog::State::unreadable:
        return not_compiled("MetaEditor's log " + path_utf8(log_file) + " cannot be read (" +
                            log.problem + ")");
    case CompileLog::State::no_result:
        return not_compiled("MetaEditor's log " + path_utf8(log_file) + " has no Result line");
    case CompileLog::State::result:
        break;
    }
    if (log.result.errors > 0) {
        return {false,
                "MetaEditor found " + counts(log.result) + " (see " + path_utf8(log_file) + ")"};
    }
    if (!fresh) {
        return {false, "MetaEditor reported " + counts(log.result) + " but wrote no new " +
                           ADVISOR_PROGRAM + " (see " + path_utf8(log_file) + ")"};
    }
    CompileOutcome outcome{true, "compiled: " + counts(log.result)};
    if (log.result.warnings > 0) {
        outcome.text += " (see " + path_utf8(log_file) + ")";
    }
    return outcome;
}

} // namespace

CompileOutcome compile_advisor(Compiler &compiler, const fs::path &installation,
                               const fs::path &advisor_folder, std::chrono::milliseconds timeout)
{
    const fs::path metaeditor = installation / METAEDITOR_NAME;
    std::error_code error;
    const fs::file_status status = fs::status(metaeditor, error);
    if (status.type() == fs::file_type::not_found) {
        return not_compiled("there is no " + path_utf8(metaeditor) +
                            " (the terminal was moved or removed)");
    }
    if (error || !fs::is_regular_file(status)) {
        return not_compiled(path_utf8(metaeditor) + " cannot be looked at (" +
                            (error ? describe(error) : "it is not a file") + ")");
    }
    if (timeout <= std::chrono::milliseconds::zero()) {
        return not_compiled("the set-up's time ran out before this terminal's turn");
    }
    const fs::path source = advisor_folder / ADVISOR_SOURCE;
    const fs::path program = advisor_folder / ADVISOR_PROGRAM;
    const fs::path log_file = advisor_folder / COMPILE_LOG_NAME;
    // A log left from the last run must not pass for this one's.
    fs::remove(log_file, error);
    if (error) {
        return not_compiled("the old log " + path_utf8(log_file) + " cannot be removed (" +
                            describe(error) + ")");
    }
    const ProgramSeen before = see_program(compiler, program);

    const CompilerRun run = compiler.compile(metaeditor, source, log_file, timeout);
    if (run.end == CompilerRun::End::not_started) {
        return not_compiled(path_utf8(metaeditor) + " could not be started (" + run.problem + ")");
    }
    // An .ex5 new or changed since the compile began is this compile's, whatever the source's
    // time says (a clock put back, a stick's 2-second times), and whatever the log says:
    // uninstalling takes it away while it is unchanged.
    const ProgramSeen after = see_program(compiler, program);
    const bool fresh =
        after.written.has_value() && !after.digest.empty() &&
        (!before.written || after.written != before.written || after.digest != before.digest);
    std::string unrecorded;
    if (fresh) {
        unrecorded = record_compiled_advisor(advisor_folder, after.digest);
    }
    CompileOutcome outcome = judge(run, read_compile_log(log_file), fresh, log_file, timeout);
    if (!unrecorded.empty()) {
        outcome.text += "; " + std::string(ADVISOR_PROGRAM) +
                        " could not be recorded, so uninstalling leaves it (" + unrecorded + ")";
    }
    return outcome;
}

std::wstring compile_command_line(const fs::path &metaeditor, const fs::path &source,
                                  const fs::path &log)
{
    return L"\"" + metaeditor.wstring() + L"\" /compile:\"" + source.wstring() + L"\" /log:\"" +
           log.wstring() + L"\"";
}

} // namespace tavro::advisor

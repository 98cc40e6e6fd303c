/*
 * Compiles the placed advisor with the terminal's own MetaEditor and decides whether that worked.
 * The old log is removed and the program's time noted before the run; afterwards the new times,
 * the log and the way the run ended are weighed together. A program the run wrote is recorded for
 * uninstalling before the verdict is formed, so it is recorded even when the verdict is a failure.
 */
#include "compile_outcome.h"

#include "advisor_files.h"
#include "compile_log.h"
#include "compiler_run.h"
#include "file_io.h"
#include "placement.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <optional>

namespace tavro::advisor {

namespace fs = std::filesystem;

namespace {

// In the file system's own 100 ns steps: MinGW's std::filesystem gives whole seconds, in
// which placing the source and compiling it often both fall.
std::optional<std::uint64_t> written_at(const fs::path &file)
{
    // Empty when the attributes cannot be read, which includes a file that does not exist;
    // compile_advisor relies on this for a program not compiled before.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) {
        return std::nullopt;
    }
    // The high half is widened to 64 bits before the shift; shifting a 32-bit value by 32 would be
    // undefined.
    return (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
           data.ftLastWriteTime.dwLowDateTime;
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

// The checks run from the least to the most that is known: the run's end, the log's state, its
// error count, then the program file. Each later check relies on the earlier ones having passed.
CompileOutcome judge(const CompilerRun &run, const CompileLog &log, bool fresh,
                     const fs::path &log_file, std::chrono::milliseconds timeout)
{
    // Comes before the log, since a compiler ended midway may have left one that is incomplete.
    if (run.end == CompilerRun::End::timed_out) {
        return not_compiled("MetaEditor did not finish within " +
                            std::to_string(timeout.count() / 1000) + " s and was ended");
    }
    switch (log.state) {
    case CompileLog::State::missing:
        return not_compiled("MetaEditor wrote no log (" + utf8(log_file) + ", exit code " +
                            std::to_string(run.exit_code) + ")");
    case CompileLog::State::unreadable:
        return not_compiled("MetaEditor's log " + utf8(log_file) + " cannot be read (" +
                            log.problem + ")");
    case CompileLog::State::no_result:
        return not_compiled("MetaEditor's log " + utf8(log_file) + " has no Result line");
    case CompileLog::State::result:
        break;
    }
    if (log.result.errors > 0) {
        return {false, "MetaEditor found " + counts(log.result) + " (see " + utf8(log_file) + ")"};
    }
    // No errors in the log is not enough: without a newly written program the terminal would have
    // nothing new to run.
    if (!fresh) {
        return {false, "MetaEditor reported " + counts(log.result) + " but wrote no new " +
                           ADVISOR_PROGRAM + " (see " + utf8(log_file) + ")"};
    }
    CompileOutcome outcome{true, "compiled: " + counts(log.result)};
    if (log.result.warnings > 0) {
        outcome.text += " (see " + utf8(log_file) + ")";
    }
    return outcome;
}

} // namespace

CompileOutcome compile_advisor(const fs::path &installation, const fs::path &advisor_folder,
                               std::chrono::milliseconds timeout)
{
    const fs::path metaeditor = installation / METAEDITOR_NAME;
    std::error_code error;
    // The error_code overload gives false instead of throwing when the path cannot be examined.
    if (!fs::is_regular_file(metaeditor, error)) {
        return not_compiled("there is no " + utf8(metaeditor) +
                            " (the terminal was moved or removed)");
    }
    const fs::path source = advisor_folder / ADVISOR_SOURCE;
    const fs::path program = advisor_folder / ADVISOR_PROGRAM;
    const fs::path log_file = advisor_folder / COMPILE_LOG_NAME;
    // A log left from the last run must not pass for this one's.
    fs::remove(log_file, error);
    // Removing a log that is not there sets no error, so a first compile passes here.
    if (error) {
        return not_compiled("the old log " + utf8(log_file) + " cannot be removed (" +
                            describe(error) + ")");
    }
    const std::optional<std::uint64_t> program_before = written_at(program);

    const CompilerRun run = run_compiler(metaeditor, source, log_file, timeout);
    if (run.end == CompilerRun::End::not_started) {
        return not_compiled(utf8(metaeditor) + " could not be started (" + run.problem + ")");
    }
    // An .ex5 this run wrote is the set-up's, whatever the log says: uninstalling takes it
    // away while it is unchanged.
    const std::optional<std::uint64_t> program_after = written_at(program);
    const std::optional<std::uint64_t> source_time = written_at(source);
    // Both comparisons are needed. With the source written at 100 and a program that stood at 150
    // before and after, the program is newer than the source yet was not written by this run. When
    // there was no program before, the empty value differs from any time, so only the first
    // comparison decides.
    const bool fresh = program_after && source_time && *program_after > *source_time &&
                       program_after != program_before;
    std::string unrecorded;
    if (fresh) {
        unrecorded = record_compiled_advisor(advisor_folder);
    }
    CompileOutcome outcome = judge(run, read_compile_log(log_file), fresh, log_file, timeout);
    if (!unrecorded.empty()) {
        // Failing to record the program adds to the text but leaves `compiled` as judged: the
        // advisor works, only its removal is affected.
        outcome.text += "; " + std::string(ADVISOR_PROGRAM) +
                        " could not be recorded, so uninstalling leaves it (" + unrecorded + ")";
    }
    return outcome;
}

} // namespace tavro::advisor

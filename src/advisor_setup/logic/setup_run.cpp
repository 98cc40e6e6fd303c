#include "setup_run.h"

#include "advisor_files.h"
#include "compile_outcome.h"
#include "path_text.h"
#include "placement.h"
#include "report_lines.h"
#include "side_by_side.h"
#include "terminals.h"

#include <algorithm>
#include <exception>
#include <functional>

namespace tavro::advisor {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct TerminalList
{
    std::vector<Terminal> terminals;
    std::vector<std::string> problems;
    std::vector<fs::path> recorded_portables; // as read from the record
};

bool same_folder(const fs::path &a, const fs::path &b)
{
    std::error_code error;
    return a.lexically_normal() == b.lexically_normal() || fs::equivalent(a, b, error);
}

TerminalList list_terminals(const SetupOptions &options)
{
    TerminalList list;
    if (!options.terminal_root.empty()) {
        TerminalSearch search = find_terminals(options.terminal_root);
        list.terminals = std::move(search.terminals);
        if (!search.problem.empty()) {
            list.problems.push_back("Terminals not all found: " + search.problem + ".");
        }
    }
    std::vector<fs::path> portables = options.portable_folders;
    if (!options.portable_record.empty()) {
        std::string problem;
        list.recorded_portables = read_portable_record(options.portable_record, problem);
        if (!problem.empty()) {
            list.problems.push_back("Portable terminals not all found: " + problem + ".");
        }
        portables.insert(portables.end(), list.recorded_portables.begin(),
                         list.recorded_portables.end());
    }
    for (const fs::path &folder : portables) {
        Terminal terminal = portable_terminal(folder);
        const bool known =
            std::any_of(list.terminals.begin(), list.terminals.end(), [&](const Terminal &other) {
                return same_folder(other.data_folder, terminal.data_folder);
            });
        if (!known) {
            list.terminals.push_back(std::move(terminal));
        }
    }
    return list;
}

// Portable terminals set up (or still holding something of the set-up's) are kept for the
// runs after this one; the others are forgotten.
void keep_portables(const SetupOptions &options, const TerminalList &list,
                    const std::vector<bool> &keep, std::vector<std::string> &problems)
{
    if (options.portable_record.empty()) {
        return;
    }
    std::vector<fs::path> kept;
    for (std::size_t i = 0; i < list.terminals.size(); ++i) {
        if (list.terminals[i].portable && keep[i]) {
            kept.push_back(list.terminals[i].data_folder);
        }
    }
    if (kept == list.recorded_portables) {
        return;
    }
    std::error_code error;
    if (kept.empty()) {
        fs::remove(options.portable_record, error);
        return;
    }
    if (const std::string problem = write_portable_record(options.portable_record, kept);
        !problem.empty()) {
        problems.push_back("The list of portable terminals " + path_utf8(options.portable_record) +
                           " could not be kept (" + problem +
                           "): later runs will not find them by themselves.");
    }
}

// One terminal after placing: its line's first parts, and whether it is to be compiled.
struct Pending
{
    const Terminal *terminal = nullptr;
    std::vector<std::string> parts;
    fs::path folder;  // to compile in; empty: nothing to compile
    std::string line; // the line, once known
    bool done = false;
};

void place_one(const Terminal &terminal, const Distribution &files, Pending &pending)
{
    pending.terminal = &terminal;
    const Placement placement = place_advisor(terminal.data_folder, files);
    pending.parts = placement_parts(placement, files);
    if (placement.placed && terminal.origin.problem.empty()) {
        pending.folder = placement.folder;
        return;
    }
    if (placement.placed) {
        pending.parts.push_back(
            std::string("not compiled: the installation folder is not known; ") + COMPILE_BY_HAND);
    }
    pending.line = setup_line(terminal, pending.parts, false);
}

// Compiles within what is left of the run's budget.
void compile_one(Pending &one, Compiler &compiler, const SetupOptions &options,
                 Clock::time_point deadline)
{
    try {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const CompileOutcome outcome =
            compile_advisor(compiler, one.terminal->origin.installation, one.folder,
                            std::min(left, options.compile_timeout));
        one.parts.push_back(outcome.text);
        one.done = outcome.compiled;
        one.line = setup_line(*one.terminal, one.parts, one.done);
    } catch (const std::exception &error) {
        one.done = false;
        one.line = failed_line(*one.terminal, error.what());
    } catch (...) {
        one.done = false;
        one.line = failed_line(*one.terminal, "an unknown error");
    }
}

void emit(Report &report, const LineSink &on_line, const std::string &line)
{
    report.lines.push_back(line);
    if (on_line) {
        on_line(line);
    }
}

} // namespace

Report set_up_advisor(const SetupOptions &options, Compiler &compiler, const LineSink &on_line)
{
    const Clock::time_point deadline = Clock::now() + options.run_budget;
    Report report;
    const Distribution files = read_distribution(options.mq5_folder);
    if (!files.problem.empty()) {
        report.all_done = false;
        emit(report, on_line,
             "Not set up: the advisor's files are missing from the installation (" + files.problem +
                 "); reinstall TAVRO Capture.");
        return report;
    }
    TerminalList list = list_terminals(options);
    report.all_done = list.problems.empty();
    for (const std::string &problem : list.problems) {
        emit(report, on_line, problem);
    }
    if (list.terminals.empty()) {
        emit(report, on_line,
             "No MT5 terminal found in " + path_utf8(options.terminal_root) +
                 ". For a terminal started with /portable, run tavro-advisor-setup.exe with its "
                 "folder.");
        return report;
    }
    std::vector<Pending> pending(list.terminals.size());
    for (std::size_t i = 0; i < list.terminals.size(); ++i) {
        try {
            place_one(list.terminals[i], files, pending[i]);
        } catch (const std::exception &error) {
            pending[i].terminal = &list.terminals[i];
            pending[i].folder.clear();
            pending[i].line = failed_line(list.terminals[i], error.what());
        }
        if (pending[i].folder.empty() && on_line) {
            on_line(pending[i].line);
        }
    }
    // The compiles side by side, each line to the caller as soon as it is known.
    std::vector<std::function<void()>> compiles;
    std::vector<std::size_t> compiled;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (!pending[i].folder.empty()) {
            compiles.push_back([&, i] { compile_one(pending[i], compiler, options, deadline); });
            compiled.push_back(i);
        }
    }
    run_side_by_side(compiles, options.compilers_at_once, [&](std::size_t task) {
        if (on_line) {
            on_line(pending[compiled[task]].line);
        }
    });

    std::vector<bool> keep(list.terminals.size());
    int set_up = 0;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        report.lines.push_back(pending[i].line);
        set_up += pending[i].done ? 1 : 0;
        if (!pending[i].done) {
            report.not_set_up.push_back(short_name(list.terminals[i]));
        }
        report.all_done = report.all_done && pending[i].done;
        std::error_code error;
        keep[i] = fs::is_directory(list.terminals[i].data_folder / "MQL5", error);
    }
    std::vector<std::string> later;
    keep_portables(options, list, keep, later);
    for (const std::string &line : later) {
        emit(report, on_line, line);
    }
    report.terminals = static_cast<int>(list.terminals.size());
    report.set_up = set_up;
    emit(report, on_line,
         "The advisor is set up in " + std::to_string(set_up) + " of " +
             std::to_string(list.terminals.size()) + " MT5 terminals.");
    return report;
}

Report remove_advisor_everywhere(const SetupOptions &options, const LineSink &on_line)
{
    Report report;
    TerminalList list = list_terminals(options);
    report.all_done = list.problems.empty();
    for (const std::string &problem : list.problems) {
        emit(report, on_line, problem);
    }
    int removed = 0;
    std::vector<bool> keep(list.terminals.size());
    for (std::size_t i = 0; i < list.terminals.size(); ++i) {
        const Terminal &terminal = list.terminals[i];
        std::string line;
        try {
            const Removal removal = remove_advisor(terminal.data_folder);
            line = removal_line(terminal, removal);
            removed += removal.had_setup && removal.complete() ? 1 : 0;
            report.all_done = report.all_done && removal.complete();
            keep[i] = !removal.complete();
        } catch (const std::exception &error) {
            line = "Not all removed: " + terminal_name(terminal) + ": the removal failed here (" +
                   error.what() + ").";
            report.all_done = false;
            keep[i] = true;
        }
        emit(report, on_line, line);
    }
    std::vector<std::string> later;
    keep_portables(options, list, keep, later);
    for (const std::string &line : later) {
        emit(report, on_line, line);
    }
    emit(report, on_line,
         "The advisor is removed from " + std::to_string(removed) +
             (removed == 1 ? " MT5 terminal." : " MT5 terminals."));
    return report;
}

} // namespace tavro::advisor

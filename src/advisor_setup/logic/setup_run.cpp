#include "setup_run.h"

#include "advisor_files.h"
#include "compile_outcome.h"
#include "path_text.h"
#include "placement.h"
#include "terminals.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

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

std::string terminal_name(const Terminal &terminal)
{
    if (terminal.portable) {
        return "portable MT5 in " + path_utf8(terminal.data_folder);
    }
    if (!terminal.origin.problem.empty()) {
        return "MT5 with data folder " + path_utf8(terminal.data_folder) + " (its " +
               ORIGIN_FILE_NAME + " " + terminal.origin.problem + ")";
    }
    return "MT5 in " + path_utf8(terminal.origin.installation) + " (data folder " +
           path_utf8(terminal.data_folder) + ")";
}

std::string joined(const std::vector<std::string> &parts, const std::string &separator)
{
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        text += (i == 0 ? "" : separator) + parts[i];
    }
    return text;
}

std::string failed_line(const Terminal &terminal, const char *what)
{
    return "Not set up: " + terminal_name(terminal) + ": the set-up failed here (" + what + ").";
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
    std::vector<std::string> &parts = pending.parts;
    if (placement.placed) {
        parts.push_back("placed " + files.names() + " in " +
                        path_utf8(in_data(placement.folder_name)));
    } else {
        parts.push_back("not placed: " + placement.problem);
    }
    for (const FolderCheck &left : placement.left) {
        parts.push_back(left.theirs.empty()
                            ? "left " + path_utf8(in_data(left.name)) + " as it is (" +
                                  left.problem + ")"
                            : "left your own copy in " + path_utf8(in_data(left.name)) +
                                  " as it is (yours: " + joined(left.theirs, ", ") + ")");
    }
    for (const fs::path &older : placement.older_copies) {
        parts.push_back("left the older copy " + path_utf8(older) +
                        " alone (the Navigator shows both; delete the one you do not use)");
    }
    for (const std::string &problem : placement.search_problems) {
        parts.push_back(problem);
    }
    if (placement.placed) {
        if (!terminal.origin.problem.empty()) {
            parts.push_back(std::string("not compiled: the installation folder is not known; ") +
                            COMPILE_BY_HAND);
        } else {
            pending.folder = placement.folder;
            return;
        }
    }
    pending.line =
        "Not set up: " + terminal_name(terminal) + ": " + joined(pending.parts, "; ") + ".";
}

// The compiles, side by side on a few threads; each line goes to the caller as it is known.
class CompileQueue
{
public:
    CompileQueue(const SetupOptions &options, Compiler &compiler, Clock::time_point deadline)
        : options_(options)
        , compiler_(compiler)
        , deadline_(deadline)
    {}

    void run(std::vector<Pending> &pending, const LineSink &on_line)
    {
        for (Pending &one : pending) {
            if (!one.folder.empty()) {
                waiting_.push_back(&one);
            }
        }
        const std::size_t total = waiting_.size();
        const int threads = std::clamp(options_.compilers_at_once, 1,
                                       static_cast<int>(std::max<std::size_t>(total, 1)));
        std::vector<std::thread> workers;
        for (int i = 0; i < threads && total > 0; ++i) {
            workers.emplace_back([this] { _work(); });
        }
        std::size_t reported = 0;
        {
            std::unique_lock lock(mutex_);
            while (reported < total) {
                changed_.wait(lock, [&] { return !finished_.empty(); });
                while (!finished_.empty()) {
                    Pending *one = finished_.front();
                    finished_.pop_front();
                    ++reported;
                    lock.unlock();
                    if (on_line) {
                        on_line(one->line);
                    }
                    lock.lock();
                }
            }
        }
        for (std::thread &worker : workers) {
            worker.join();
        }
    }

private:
    void _work()
    {
        for (;;) {
            Pending *one = nullptr;
            {
                const std::lock_guard lock(mutex_);
                if (waiting_.empty()) {
                    return;
                }
                one = waiting_.front();
                waiting_.pop_front();
            }
            _compile(*one);
            {
                const std::lock_guard lock(mutex_);
                finished_.push_back(one);
            }
            changed_.notify_all();
        }
    }

    void _compile(Pending &one)
    {
        try {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
            const CompileOutcome outcome =
                compile_advisor(compiler_, one.terminal->origin.installation, one.folder,
                                std::min(left, options_.compile_timeout));
            one.parts.push_back(outcome.text);
            one.done = outcome.compiled;
            one.line = (one.done ? "Set up: " : "Not set up: ") + terminal_name(*one.terminal) +
                       ": " + joined(one.parts, "; ") + ".";
        } catch (const std::exception &error) {
            one.done = false;
            one.line = failed_line(*one.terminal, error.what());
        } catch (...) {
            one.done = false;
            one.line = failed_line(*one.terminal, "an unknown error");
        }
    }

    const SetupOptions &options_;
    Compiler &compiler_;
    const Clock::time_point deadline_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Pending *> waiting_;
    std::deque<Pending *> finished_;
};

void emit(Report &report, const LineSink &on_line, const std::string &line)
{
    report.lines.push_back(line);
    if (on_line) {
        on_line(line);
    }
}

std::string remove_one(const Terminal &terminal, const Removal &removal)
{
    if (!removal.had_setup) {
        return "Nothing to remove: " + terminal_name(terminal) +
               ": nothing of the set-up's is there.";
    }
    std::vector<std::string> parts;
    for (const FolderRemoval &folder : removal.folders) {
        const std::string where = path_utf8(in_data(folder.name));
        if (!folder.removed.empty()) {
            parts.push_back("removed " + joined(folder.removed, ", ") + " from " + where);
        }
        if (folder.folder_removed) {
            parts.push_back("removed the folder " + where);
        }
        if (!folder.theirs.empty()) {
            parts.push_back("left your own copy in " + where +
                            " as it is (yours: " + joined(folder.theirs, ", ") + ")");
        }
        if (!folder.failures.empty()) {
            parts.push_back("cannot remove " + joined(folder.failures, ", ") +
                            (folder.still_recorded ? "; still recorded, so that the next removal "
                                                     "takes it away"
                                                   : ""));
        }
    }
    if (parts.empty()) {
        parts.push_back("nothing of the set-up's was left");
    }
    return (removal.complete() ? "Removed: " : "Not all removed: ") + terminal_name(terminal) +
           ": " + joined(parts, "; ") + ".";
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
    CompileQueue(options, compiler, deadline).run(pending, on_line);

    std::vector<bool> keep(list.terminals.size());
    int set_up = 0;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        report.lines.push_back(pending[i].line);
        set_up += pending[i].done ? 1 : 0;
        report.all_done = report.all_done && pending[i].done;
        std::error_code error;
        keep[i] = fs::is_directory(list.terminals[i].data_folder / "MQL5", error);
    }
    std::vector<std::string> later;
    keep_portables(options, list, keep, later);
    for (const std::string &line : later) {
        emit(report, on_line, line);
    }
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
            line = remove_one(terminal, removal);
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

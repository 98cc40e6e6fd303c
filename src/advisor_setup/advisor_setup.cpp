/*
 * Runs the set-up or the removal over the terminals found under the root plus the portable
 * folders, and turns each outcome into a sentence of the report. Setting up reads the distribution
 * once, then places and compiles it terminal by terminal; removal needs no distribution. Both
 * start the report with the problems of the search and clear `all_done` on a failure without
 * stopping the loop.
 */
#include "advisor_setup.h"

#include "advisor_files.h"
#include "compile_outcome.h"
#include "file_io.h"
#include "placement.h"
#include "terminals.h"

namespace tavro::advisor {

namespace fs = std::filesystem;

namespace {

struct TerminalList
{
    std::vector<Terminal> terminals;
    std::vector<std::string> problems;
};

// A failed search does not end the run: the terminals it did return are kept, its problem becomes
// a line of the report, and the portable folders are added after them.
TerminalList list_terminals(const SetupOptions &options)
{
    TerminalList list;
    TerminalSearch search = find_terminals(options.terminal_root);
    list.terminals = std::move(search.terminals);
    if (!search.problem.empty()) {
        list.problems.push_back("Terminals not all found: " + search.problem + ".");
    }
    for (const fs::path &folder : options.portable_folders) {
        list.terminals.push_back(portable_terminal(folder));
    }
    return list;
}

// Portable is tested first, so such a terminal is named by its data folder alone, whatever its
// origin holds. A terminal whose origin could not be read still gets a name the trader can find it
// by.
std::string terminal_name(const Terminal &terminal)
{
    if (terminal.portable) {
        return "portable MT5 in " + utf8(terminal.data_folder);
    }
    if (!terminal.origin.problem.empty()) {
        return "MT5 with data folder " + utf8(terminal.data_folder) + " (its " + ORIGIN_FILE_NAME +
               " " + terminal.origin.problem + ")";
    }
    return "MT5 in " + utf8(terminal.origin.installation) + " (data folder " +
           utf8(terminal.data_folder) + ")";
}

std::string joined(const std::vector<std::string> &parts, const std::string &separator)
{
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        text += (i == 0 ? "" : separator) + parts[i];
    }
    return text;
}

// Places the advisor in one terminal and compiles it there. `done` ends true only when both
// worked; the returned sentence tells the rest, including copies kept or left alone when placing
// failed.
std::string set_up_one(const Terminal &terminal, const Distribution &files,
                       const SetupOptions &options, bool &done)
{
    std::vector<std::string> parts;
    const Placement placement = place_advisor(terminal.data_folder, files);
    for (const KeptCopy &kept : placement.kept) {
        parts.push_back("kept your changed " + kept.name + " as \"" +
                        utf8(kept.kept_as.filename()) + "\"");
    }
    if (placement.placed) {
        // Put at the front because the kept copies are already in the list: the sentence opens
        // with whether the files were placed, then says what was kept.
        parts.insert(parts.begin(), std::string("placed ") + ADVISOR_SOURCE + " and " +
                                        ADVISOR_HEADER + " in " + utf8(advisor_folder_in_data()));
    } else {
        parts.insert(parts.begin(), "not placed: " + placement.problem);
    }
    for (const fs::path &older : placement.older_copies) {
        parts.push_back("left the older copy " + utf8(older) +
                        " alone (the Navigator shows both; delete the one you do not use)");
    }
    done = false;
    if (placement.placed) {
        // The compiler is looked for in the installation folder, which comes from the terminal's
        // origin. Without it the sources stay placed and the trader is told to compile by hand, so
        // the terminal does not count as set up.
        if (!terminal.origin.problem.empty()) {
            parts.push_back(std::string("not compiled: the installation folder is not known; ") +
                            COMPILE_BY_HAND);
        } else {
            const CompileOutcome outcome = compile_advisor(
                terminal.origin.installation, placement.folder, options.compile_timeout);
            parts.push_back(outcome.text);
            done = outcome.compiled;
        }
    }
    return (done ? "Set up: " : "Not set up: ") + terminal_name(terminal) + ": " +
           joined(parts, "; ") + ".";
}

// A file kept because it was changed is no failure: the line still begins with "Removed:". Only a
// `problem` turns it into "Not all removed:".
std::string remove_one(const Terminal &terminal, const Removal &removal)
{
    std::vector<std::string> parts;
    if (!removal.removed.empty()) {
        parts.push_back("removed " + joined(removal.removed, ", "));
    }
    if (removal.folder_removed) {
        parts.push_back("removed the folder " + utf8(advisor_folder_in_data()));
    }
    for (const std::string &name : removal.kept) {
        parts.push_back("kept " + name + ", changed since the set-up placed it");
    }
    if (!removal.problem.empty()) {
        parts.push_back(removal.problem);
    }
    // Reached when a set-up was there but nothing was removed, kept or failed; without this the
    // sentence would end in an empty list.
    if (parts.empty()) {
        parts.push_back("nothing of the set-up's was left");
    }
    return (removal.problem.empty() ? "Removed: " : "Not all removed: ") + terminal_name(terminal) +
           ": " + joined(parts, "; ") + ".";
}

} // namespace

// The distribution is read before the terminals are listed, so missing files end the run with one
// line and no data folder touched.
Report set_up_advisor(const SetupOptions &options)
{
    Report report;
    const Distribution files = read_distribution(options.mq5_folder);
    if (!files.problem.empty()) {
        report.lines.push_back(
            "Not set up: the advisor's files are missing from the installation (" + files.problem +
            "); reinstall TAVRO Capture.");
        report.all_done = false;
        return report;
    }
    TerminalList list = list_terminals(options);
    report.lines = list.problems;
    report.all_done = list.problems.empty();
    // Finding no terminal is not in itself a failure: `all_done` keeps the value the search gave
    // it, and the line tells how to name a portable terminal.
    if (list.terminals.empty()) {
        report.lines.push_back("No MT5 terminal found in " + utf8(options.terminal_root) +
                               ". For a terminal started with /portable, run "
                               "tavro-advisor-setup.exe with its folder.");
        return report;
    }
    int set_up = 0;
    for (const Terminal &terminal : list.terminals) {
        bool done = false;
        report.lines.push_back(set_up_one(terminal, files, options, done));
        set_up += done ? 1 : 0;
        // Once false it stays false. With three terminals of which one does not compile, the total
        // reads "2 of 3" and `all_done` is false.
        report.all_done = report.all_done && done;
    }
    report.lines.push_back("The advisor is set up in " + std::to_string(set_up) + " of " +
                           std::to_string(list.terminals.size()) + " MT5 terminals.");
    return report;
}

Report remove_advisor_everywhere(const SetupOptions &options)
{
    Report report;
    TerminalList list = list_terminals(options);
    report.lines = list.problems;
    report.all_done = list.problems.empty();
    int removed = 0;
    for (const Terminal &terminal : list.terminals) {
        const Removal removal = remove_advisor(terminal.data_folder);
        // A terminal that never had the set-up gets no line and changes neither the count nor
        // `all_done`.
        if (!removal.had_setup) {
            continue;
        }
        report.lines.push_back(remove_one(terminal, removal));
        // Counts only removals without a problem. Of three terminals, one never set up and one
        // with a problem, the report has two terminal lines and a total of 1.
        removed += removal.problem.empty() ? 1 : 0;
        report.all_done = report.all_done && removal.problem.empty();
    }
    report.lines.push_back("The advisor is removed from " + std::to_string(removed) +
                           (removed == 1 ? " MT5 terminal." : " MT5 terminals."));
    return report;
}

} // namespace tavro::advisor

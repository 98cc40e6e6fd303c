/*
 * Finds the terminals whose data folders lie under a common root, and describes a portable
 * terminal from a folder named by the caller. Both give the same Terminal record, so later steps
 * can treat them alike.
 */
#include "terminals.h"

#include "file_io.h"

#include <algorithm>

namespace tavro::advisor {

namespace fs = std::filesystem;

namespace {

// Far more terminals than anyone installs; bounds the walk through a damaged folder.
constexpr int MAX_FOLDERS = 1000;

} // namespace

TerminalSearch find_terminals(const fs::path &terminal_root)
{
    TerminalSearch search;
    std::error_code error;
    // A root that does not exist gives an empty result without a problem.
    if (!fs::exists(terminal_root, error)) {
        return search;
    }
    fs::directory_iterator folders(terminal_root, error);
    int seen = 0;
    for (; !error && folders != fs::directory_iterator(); folders.increment(error)) {
        if (++seen > MAX_FOLDERS) {
            break;
        }
        const fs::path folder = folders->path();
        // Kept apart from the loop's error, so that one unreadable folder is skipped instead of
        // ending the search.
        std::error_code ignored;
        if (!fs::is_directory(folder / "MQL5", ignored) ||
            !fs::is_regular_file(folder / ORIGIN_FILE_NAME, ignored)) {
            continue;
        }
        search.terminals.push_back({folder, read_origin_file(folder / ORIGIN_FILE_NAME), false});
    }
    if (error) {
        search.problem = "cannot list " + utf8(terminal_root) + " (" + describe(error) + ")";
    }
    // Directory order is unspecified; sorting makes repeated runs list the terminals alike.
    std::sort(search.terminals.begin(), search.terminals.end(),
              [](const Terminal &a, const Terminal &b) { return a.data_folder < b.data_folder; });
    return search;
}

Terminal portable_terminal(const fs::path &folder)
{
    Terminal terminal;
    std::error_code error;
    terminal.data_folder = fs::absolute(folder, error);
    if (error) {
        terminal.data_folder = folder;
    }
    // A portable terminal keeps its data in its installation folder, so no origin file is read.
    terminal.origin.installation = terminal.data_folder;
    terminal.portable = true;
    return terminal;
}

} // namespace tavro::advisor

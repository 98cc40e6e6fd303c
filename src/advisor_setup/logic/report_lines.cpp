#include "report_lines.h"

#include "path_text.h"

namespace tavro::advisor {

namespace fs = std::filesystem;

namespace {

std::string joined(const std::vector<std::string> &parts, const std::string &separator)
{
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        text += (i == 0 ? "" : separator) + parts[i];
    }
    return text;
}

// "C:\Program Files\MetaTrader 5\" gives "MetaTrader 5"; a root, the path itself.
std::string last_part(const fs::path &folder)
{
    const fs::path name =
        folder.has_filename() ? folder.filename() : folder.parent_path().filename();
    return name.empty() ? path_utf8(folder) : path_utf8(name);
}

} // namespace

std::string short_name(const Terminal &terminal)
{
    if (terminal.portable || !terminal.origin.problem.empty()) {
        return last_part(terminal.data_folder);
    }
    return last_part(terminal.origin.installation);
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

std::vector<std::string> placement_parts(const Placement &placement, const Distribution &files)
{
    std::vector<std::string> parts;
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
    for (const FolderRemoval &earlier : placement.earlier) {
        const std::string where = path_utf8(in_data(earlier.name));
        parts.push_back(earlier.failures.empty()
                            ? "removed the set-up's older copy from " + where +
                                  " (attach it again from " +
                                  path_utf8(in_data(placement.folder_name)) +
                                  " on a chart that ran it from there)"
                            : "could not remove the set-up's older copy from " + where + " (" +
                                  joined(earlier.failures, ", ") + "; the Navigator shows both)");
    }
    return parts;
}

std::string setup_line(const Terminal &terminal, const std::vector<std::string> &parts, bool done)
{
    return (done ? "Set up: " : "Not set up: ") + terminal_name(terminal) + ": " +
           joined(parts, "; ") + ".";
}

std::string failed_line(const Terminal &terminal, const char *what)
{
    return "Not set up: " + terminal_name(terminal) + ": the set-up failed here (" + what + ").";
}

std::string removal_line(const Terminal &terminal, const Removal &removal)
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

} // namespace tavro::advisor

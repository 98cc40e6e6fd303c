// The MT5 terminals of the current user: each data folder under
// %APPDATA%\MetaQuotes\Terminal that holds an MQL5 folder and an origin.txt. Terminal\Common
// (shared by all terminals) has no origin.txt and is none. A terminal started with /portable
// keeps its data in its installation folder and leaves nothing there; it is named to the
// set-up instead, never searched for over the disks.
#pragma once

#include "origin_file.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tavro::advisor {

struct Terminal
{
    std::filesystem::path data_folder;
    OriginFile origin; // the installation folder, or why it is not known
    bool portable = false;
};

struct TerminalSearch
{
    std::vector<Terminal> terminals; // by data folder
    std::string problem;             // the folder could not be listed, and why
};

// Nothing found and no problem when `terminal_root` does not exist (no MT5 installed).
TerminalSearch find_terminals(const std::filesystem::path &terminal_root);

// A portable terminal's folder: data and installation in one.
Terminal portable_terminal(const std::filesystem::path &folder);

// The portable terminals the set-up was once pointed at, kept (UTF-16LE, a folder a line,
// any name Windows allows) so that later runs and the uninstaller find them too.
std::vector<std::filesystem::path> read_portable_record(const std::filesystem::path &file,
                                                        std::string &problem);
// Returns why it failed, or "".
std::string write_portable_record(const std::filesystem::path &file,
                                  const std::vector<std::filesystem::path> &folders);

} // namespace tavro::advisor

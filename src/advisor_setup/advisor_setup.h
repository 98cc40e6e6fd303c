// One run of the set-up over every terminal: the report's lines, one per terminal and a
// total, and whether every terminal found was set up. A terminal that fails is a line of the
// report; the others still go on.
#pragma once

#include "compiler_run.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tavro::advisor {

struct SetupOptions
{
    std::filesystem::path terminal_root;                 // %APPDATA%\MetaQuotes\Terminal
    std::vector<std::filesystem::path> portable_folders; // named on the command line
    std::filesystem::path mq5_folder;                    // the distribution's mq5\ folder
    std::chrono::milliseconds compile_timeout = COMPILE_TIMEOUT;
};

struct Report
{
    std::vector<std::string> lines; // UTF-8
    bool all_done = true;
};

Report set_up_advisor(const SetupOptions &options);
Report remove_advisor_everywhere(const SetupOptions &options);

} // namespace tavro::advisor

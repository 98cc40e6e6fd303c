// One run of the set-up over every terminal: a line per terminal, written as soon as it is
// known, and a total; whether every terminal found was set up. A terminal that fails is a
// line of the report; the others still go on. The whole run is bounded in time however
// many MetaEditors hang: they run side by side, and none is started or waited for beyond
// the run's budget.
#pragma once

#include "compiler.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tavro::advisor {

// Leaves an install within two and a half minutes: MetaEditors that hang are ended within it.
inline constexpr std::chrono::seconds RUN_BUDGET{100};
// MetaEditors compiling at once: a hanging one holds a place for its minute, the others go on.
inline constexpr int COMPILERS_AT_ONCE = 4;

struct SetupOptions
{
    std::filesystem::path terminal_root;                 // %APPDATA%\MetaQuotes\Terminal
    std::vector<std::filesystem::path> portable_folders; // named on the command line
    // The portable terminals of earlier runs, kept for later runs and the uninstaller;
    // empty: none are kept.
    std::filesystem::path portable_record;
    std::filesystem::path mq5_folder; // the distribution's mq5\ folder
    std::chrono::milliseconds compile_timeout = COMPILE_TIMEOUT;
    std::chrono::milliseconds run_budget = RUN_BUDGET;
    int compilers_at_once = COMPILERS_AT_ONCE;
};

struct Report
{
    std::vector<std::string> lines; // UTF-8, terminals in the order found
    bool all_done = true;
    int terminals = 0;                   // found (or named)
    int set_up = 0;                      // of those, set up
    std::vector<std::string> not_set_up; // the others, by their short names
};

// Called with each line as soon as it is known (terminals in the order they finish), from
// the thread that calls set_up_advisor.
using LineSink = std::function<void(const std::string &line)>;

Report set_up_advisor(const SetupOptions &options, Compiler &compiler,
                      const LineSink &on_line = {});
Report remove_advisor_everywhere(const SetupOptions &options, const LineSink &on_line = {});

} // namespace tavro::advisor

// The set-up's outcome as the installer's last page shows it, in a label of seven lines
// whose first says the program is installed.
#pragma once

#include "setup_run.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tavro::advisor {

// What the label shows of the summary in the page's font at any scale (the label is sized
// in dialog units, which follow the font): six lines of about 55 characters, less what
// breaking between words wastes, most of it at paths, which break only at blanks.
inline constexpr std::size_t SHOWN_SUMMARY_CHARACTERS = 225;
// The installer's strings hold 1024 UTF-16 code units, its own words in front included.
inline constexpr std::size_t MAX_SUMMARY_UNITS = 900;

// Two lines: how many terminals were set up and where the report is; then those that were
// not, named briefly, as many as the label shows ("… and 3 more — see the report."). Where
// no terminal was set up at all, the report's first line says why. At most
// MAX_SUMMARY_UNITS UTF-16 code units, "…" marking a cut.
std::string outcome_summary(const Report &report, const std::string &report_file);

// The UTF-16 code units that UTF-8 `text` takes.
std::size_t utf16_units(std::string_view text);

} // namespace tavro::advisor

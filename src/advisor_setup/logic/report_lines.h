// The report's words for one terminal: what was placed where, what was left, how the
// compile went, what a removal did.
#pragma once

#include "placement.h"
#include "terminals.h"

#include <string>
#include <vector>

namespace tavro::advisor {

// "MT5 in INSTALLATION (data folder DATA)", "portable MT5 in FOLDER", ...
std::string terminal_name(const Terminal &terminal);
// The same terminal in a word or two, where its full name does not fit: the last part of
// its installation folder ("MetaTrader 5"), of a portable one's folder, or of the data
// folder where the installation is not known.
std::string short_name(const Terminal &terminal);

// The parts of a terminal's line after placing: where the advisor went, what was left.
std::vector<std::string> placement_parts(const Placement &placement, const Distribution &files);

// "Set up: NAME: PART; PART." or "Not set up: ..."
std::string setup_line(const Terminal &terminal, const std::vector<std::string> &parts, bool done);
// A terminal where the set-up itself failed.
std::string failed_line(const Terminal &terminal, const char *what);

std::string removal_line(const Terminal &terminal, const Removal &removal);

} // namespace tavro::advisor

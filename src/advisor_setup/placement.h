// Placing the advisor's two files in one terminal's data folder, and taking them away again,
// without ever losing a file of the trader's.
#pragma once

#include "advisor_files.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tavro::advisor {

struct KeptCopy
{
    std::string name;              // the file as the set-up names it
    std::filesystem::path kept_as; // the trader's copy, now under this name beside it
};

struct Placement
{
    bool placed = false;          // both files are there as in the distribution
    std::filesystem::path folder; // MQL5\Experts\TAVRO of this data folder
    std::vector<KeptCopy> kept;   // copies the trader changed, kept under other names
    // Copies of the advisor elsewhere under MQL5\Experts, relative to the data folder.
    std::vector<std::filesystem::path> older_copies;
    std::string problem; // why not placed
};

// A file there that differs both from the distribution and from what the set-up recorded
// placing is renamed "NAME (your changes).EXT" (or "... (your changes 2)" and so on) before
// the new one is written.
Placement place_advisor(const std::filesystem::path &data_folder, const Distribution &files);

// Records the compiled advisor as the set-up's, so that removing takes it away while it is
// unchanged. Returns why it failed, or "".
std::string record_compiled_advisor(const std::filesystem::path &folder);

struct Removal
{
    bool had_setup = false;           // the set-up had placed files here
    std::vector<std::string> removed; // names removed
    std::vector<std::string> kept;    // names kept, changed since the set-up wrote them
    bool folder_removed = false;
    std::string problem; // what could not be removed, and why
};

// Takes away what the set-up placed and compiled where it is unchanged, its log and its
// record, and the folder once empty if the set-up made it.
Removal remove_advisor(const std::filesystem::path &data_folder);

} // namespace tavro::advisor

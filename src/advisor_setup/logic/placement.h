// Placing the advisor in one terminal's data folder, and taking it away again, without ever
// touching a copy of the trader's: a folder that holds a program file the set-up did not
// write, or one changed since, is left byte for byte as it is (a chart running that copy
// keeps running it), and the set-up's version goes to a folder of its own beside it.
#pragma once

#include "advisor_files.h"
#include "setup_state.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tavro::advisor {

// One of the folders the set-up may use, as it finds it.
struct FolderCheck
{
    std::filesystem::path name;   // TAVRO, TAVRO (new), ...
    std::filesystem::path folder; // its full path
    bool exists = false;
    SetupState state;
    // Program files (.mq5, .mqh, .ex5) there that the set-up did not write or that changed
    // since: the trader's.
    std::vector<std::string> theirs;
    std::string problem; // why the folder cannot be used otherwise

    // The set-up may write here: nothing of the trader's is in the way.
    bool usable() const { return problem.empty() && theirs.empty(); }
};

// `files`, when given, are the distribution's: a file there with the same bytes counts as
// the set-up's even without a record (a copy placed by hand).
FolderCheck check_advisor_folder(const std::filesystem::path &data_folder, int n,
                                 const Distribution *files);

struct FolderRemoval
{
    std::filesystem::path name;
    std::vector<std::string> removed;
    bool folder_removed = false;
    std::vector<std::string> theirs;   // the trader's files, for which the folder is left whole
    std::vector<std::string> failures; // "NAME (why)"
    bool still_recorded = false;       // the record stays for what could not be removed
};

struct Placement
{
    bool placed = false;               // every file is there as in the distribution
    std::filesystem::path folder;      // the folder used
    std::filesystem::path folder_name; // its name under MQL5\Experts
    // Folders holding a copy of the trader's, left as they are.
    std::vector<FolderCheck> left;
    // Copies of the advisor elsewhere under MQL5\Experts, relative to the data folder.
    std::vector<std::filesystem::path> older_copies;
    std::vector<std::string> search_problems; // where the search for them could not look
    // Earlier placements of the set-up's own in its other folders (a TAVRO (new) of an
    // upgrade that found TAVRO held open), unchanged since: taken away once placed again.
    std::vector<FolderRemoval> earlier;
    std::string problem; // why not placed
};

// Uses the first folder of the set-up's own that holds its earlier placement, or else the
// first one free of the trader's copies, making it when missing. Once placed, its earlier
// placements in its other folders, where unchanged, are taken away.
Placement place_advisor(const std::filesystem::path &data_folder, const Distribution &files);

// Records the compiled advisor (its SHA-256) as the set-up's, so that removing takes it
// away while it is unchanged. Returns why it failed, or "".
std::string record_compiled_advisor(const std::filesystem::path &folder, const std::string &digest);

struct Removal
{
    bool had_setup = false; // a record of the set-up's was found
    std::vector<FolderRemoval> folders;
    bool complete() const;
};

// Takes away what the set-up placed and compiled where it is unchanged, its log and its
// record, and the folder once empty if the set-up made it. A folder holding a copy of the
// trader's keeps every program file (their copy keeps building as they wrote it); what
// cannot be removed stays recorded, so that a later removal takes it.
Removal remove_advisor(const std::filesystem::path &data_folder);

} // namespace tavro::advisor

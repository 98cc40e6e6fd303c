// What the set-up placed in an advisor folder, kept in a small file beside the advisor: the
// SHA-256 of each file as written, and whether the set-up made the folder. A file whose
// bytes no longer match was changed by the trader and is never overwritten or removed.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace tavro::advisor {

inline constexpr const char *STATE_FILE_NAME = "tavro-advisor-setup.state";

struct SetupState
{
    bool exists = false; // the folder holds a state file of the set-up's
    std::string problem; // the state file is there but cannot be read, and why
    bool folder_made = false;
    std::map<std::string, std::string> placed; // file name -> SHA-256 (hex) as written
};

// A missing file records nothing; so does a damaged file or line: whatever lies there then
// counts as the trader's. Only "there is no such file" counts as missing: a file that
// cannot be read says why in `problem`.
SetupState read_setup_state(const std::filesystem::path &folder);
// Returns why it failed, or "".
std::string write_setup_state(const std::filesystem::path &folder, const SetupState &state);

} // namespace tavro::advisor

#include "placement.h"

#include "error_text.h"
#include "path_text.h"
#include "sha256.h"
#include "stale_temp_files.h"
#include "whole_file.h"

#include <algorithm>

namespace tavro::advisor {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t FILE_LIMIT = 64 * 1024 * 1024;
// Bounds the walks through a trader's folders (thousands of files is already many).
constexpr int MAX_ENTRIES_SEARCHED = 50000;
constexpr int MAX_ENTRIES_IN_FOLDER = 10000;
// The set-up's temporary files: 16 hexadecimal digits, 8 in earlier versions.
constexpr std::size_t TEMP_HEX_MIN = 8;
constexpr std::size_t TEMP_HEX_MAX = 16;

bool is_advisor_folder_name(const fs::path &name)
{
    for (int n = 0; n < MAX_ADVISOR_FOLDERS; ++n) {
        if (lower_case(path_utf8(name)) == lower_case(path_utf8(advisor_folder_name(n)))) {
            return true;
        }
    }
    return false;
}

// Copies of the advisor elsewhere under MQL5\Experts: never followed through links (a loop
// would never end), every folder that cannot be listed named, the walk bounded.
void find_older_copies(const fs::path &data_folder, const Distribution &files, Placement &placement)
{
    std::vector<std::string> names = {lower_case(ADVISOR_PROGRAM)};
    for (const AdvisorFile &file : files.files) {
        names.push_back(lower_case(file.name));
    }
    const fs::path experts = experts_folder(data_folder);
    std::vector<fs::path> pending = {experts};
    int entries = 0;
    while (!pending.empty()) {
        const fs::path folder = pending.back();
        pending.pop_back();
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            if (++entries > MAX_ENTRIES_SEARCHED) {
                placement.search_problems.push_back("stopped looking for older copies after " +
                                                    std::to_string(MAX_ENTRIES_SEARCHED) +
                                                    " files and folders");
                std::sort(placement.older_copies.begin(), placement.older_copies.end());
                return;
            }
            const fs::path &path = it->path();
            std::error_code status_error;
            const fs::file_status status = it->symlink_status(status_error);
            if (fs::is_directory(status)) {
                // The set-up's folders (and a trader's copy there) are the report's already.
                if (folder != experts || !is_advisor_folder_name(path.filename())) {
                    pending.push_back(path);
                }
                continue;
            }
            const std::string name = lower_case(path_utf8(path.filename()));
            if (std::find(names.begin(), names.end(), name) != names.end()) {
                placement.older_copies.push_back(path.lexically_relative(data_folder));
            }
        }
        // A folder gone meanwhile (or no Experts folder yet) hides nothing.
        if (error && error != std::errc::no_such_file_or_directory) {
            placement.search_problems.push_back("could not look through " +
                                                path_utf8(folder.lexically_relative(data_folder)) +
                                                " for older copies (" + describe(error) + ")");
        }
    }
    std::sort(placement.older_copies.begin(), placement.older_copies.end());
}

// Puts `file` in `folder` (one of the set-up's own) and records it. Returns why it failed.
std::string place_file(const fs::path &folder, const AdvisorFile &file, SetupState &state)
{
    const fs::path target = folder / path_from_utf8(file.name);
    const WholeFile current = read_whole_file(target, FILE_LIMIT);
    if (current.missing || current.bytes != file.bytes || current.error) {
        remove_stale_temp_files(folder, file.name, TEMP_HEX_MIN, TEMP_HEX_MAX);
        const WholeWrite write = write_file_replacing(target, file.bytes);
        if (write.error) {
            return "cannot write " + file.name + " (" + describe_at(target, write.error) + ")";
        }
    }
    state.placed[file.name] = sha256_hex(file.bytes);
    return {};
}

// Takes away what the set-up placed in one of its folders, where unchanged (see
// remove_advisor).
FolderRemoval remove_from_folder(const FolderCheck &check)
{
    FolderRemoval done;
    done.name = check.name;
    if (!check.problem.empty()) {
        done.failures.push_back(path_utf8(in_data(check.name)) + ": " + check.problem);
        return done;
    }
    auto remove_file = [&](const std::string &name) {
        std::error_code error;
        fs::remove(check.folder / path_from_utf8(name), error);
        if (error) {
            done.failures.push_back(name + " (" + describe(error) + ")");
        }
        return !error;
    };
    SetupState left = check.state;
    if (!check.theirs.empty()) {
        // The trader's copy builds with whatever lies beside it: nothing of it goes.
        done.theirs = check.theirs;
        left.placed.clear();
    } else {
        for (const auto &[name, digest] : check.state.placed) {
            const fs::path file = check.folder / path_from_utf8(name);
            const WholeFile current = read_whole_file(file, FILE_LIMIT);
            if (current.missing) {
                left.placed.erase(name);
            } else if (current.error) {
                done.failures.push_back(name + " (" + describe(current.error) + ")");
            } else if (remove_file(name)) {
                done.removed.push_back(name);
                left.placed.erase(name);
            }
        }
    }
    remove_file(COMPILE_LOG_NAME);
    if (left.placed.empty()) {
        remove_file(STATE_FILE_NAME);
    } else if (const std::string unrecorded = write_setup_state(check.folder, left);
               unrecorded.empty()) {
        done.still_recorded = true;
    } else {
        done.failures.push_back(std::string(STATE_FILE_NAME) + " (" + unrecorded + ")");
    }
    if (check.state.folder_made && done.failures.empty() && done.theirs.empty()) {
        std::error_code error;
        if (fs::is_empty(check.folder, error) && !error) {
            done.folder_removed = fs::remove(check.folder, error) && !error;
        }
    }
    return done;
}

} // namespace

FolderCheck check_advisor_folder(const fs::path &data_folder, int n, const Distribution *files)
{
    FolderCheck check;
    check.name = advisor_folder_name(n);
    check.folder = experts_folder(data_folder) / check.name;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(check.folder, error);
    if (status.type() == fs::file_type::not_found) {
        return check;
    }
    check.exists = true;
    if (error) {
        check.problem = "it cannot be looked at (" + describe(error) + ")";
        return check;
    }
    if (!fs::is_directory(status)) {
        check.problem = "something else than a folder has its name";
        return check;
    }
    check.state = read_setup_state(check.folder);
    if (!check.state.problem.empty()) {
        check.problem = "the set-up's record there cannot be read (" + check.state.problem + ")";
        return check;
    }
    int entries = 0;
    for (fs::directory_iterator it(check.folder, error), end; !error && it != end;
         it.increment(error)) {
        if (++entries > MAX_ENTRIES_IN_FOLDER) {
            check.problem =
                "it holds more than " + std::to_string(MAX_ENTRIES_IN_FOLDER) + " files";
            return check;
        }
        const fs::path name = it->path().filename();
        if (!is_program_file(name)) {
            continue; // notes and the like: nothing the set-up writes
        }
        const std::string text = path_utf8(name);
        std::error_code ignored;
        if (!it->is_regular_file(ignored) || !has_text_name(name)) {
            check.theirs.push_back(text); // a folder or a name no text holds: not the set-up's
            continue;
        }
        const WholeFile read = read_whole_file(it->path(), FILE_LIMIT);
        if (read.error) {
            // Whose it is cannot be told: it stays as it is, and so does the folder.
            if (check.problem.empty()) {
                check.problem = text + " there cannot be read (" + describe(read.error) + ")";
            }
            continue;
        }
        const auto recorded = check.state.placed.find(text);
        const AdvisorFile *shipped = files ? files->find(text) : nullptr;
        const bool ours =
            (recorded != check.state.placed.end() && recorded->second == sha256_hex(read.bytes)) ||
            (shipped && shipped->bytes == read.bytes);
        if (!ours) {
            check.theirs.push_back(text);
        }
    }
    if (error && check.problem.empty()) {
        check.problem = "it cannot be listed (" + describe(error) + ")";
    }
    std::sort(check.theirs.begin(), check.theirs.end());
    return check;
}

Placement place_advisor(const fs::path &data_folder, const Distribution &files)
{
    Placement placement;
    std::error_code error;
    if (!fs::is_directory(data_folder / "MQL5", error)) {
        placement.problem = "there is no MQL5 folder in it";
        return placement;
    }
    // Up to the first folder that is not there: the set-up makes them in order.
    std::vector<FolderCheck> checks;
    for (int n = 0; n < MAX_ADVISOR_FOLDERS; ++n) {
        checks.push_back(check_advisor_folder(data_folder, n, &files));
        if (!checks.back().exists) {
            break;
        }
    }
    auto chosen = std::find_if(checks.begin(), checks.end(), [](const FolderCheck &check) {
        return check.usable() && check.state.exists;
    });
    if (chosen == checks.end()) {
        chosen = std::find_if(checks.begin(), checks.end(),
                              [](const FolderCheck &check) { return check.usable(); });
    }
    for (auto it = checks.begin(); it != checks.end(); ++it) {
        if (it != chosen && !it->usable()) {
            placement.left.push_back(*it);
        }
    }
    find_older_copies(data_folder, files, placement);
    if (chosen == checks.end()) {
        placement.problem = "every folder of its own (" + path_utf8(in_data(checks.front().name)) +
                            " to " + path_utf8(checks.back().name) +
                            ") holds a copy of yours or cannot be used";
        return placement;
    }
    placement.folder = chosen->folder;
    placement.folder_name = chosen->name;
    SetupState state = chosen->state;
    if (!chosen->exists) {
        fs::create_directories(experts_folder(data_folder), error);
        if (!error && !fs::create_directory(placement.folder, error) && !error) {
            error = std::make_error_code(std::errc::file_exists);
        }
        if (error) {
            placement.problem = "cannot make the folder " +
                                path_utf8(in_data(placement.folder_name)) + " (" +
                                describe_at(placement.folder, error) + ")";
            return placement;
        }
        state.folder_made = true;
    }
    state.exists = true;
    remove_stale_temp_files(placement.folder, STATE_FILE_NAME, TEMP_HEX_MIN, TEMP_HEX_MAX);
    for (const AdvisorFile &file : files.files) {
        std::string problem = place_file(placement.folder, file, state);
        // Recorded after each file, so that a file written is never later taken for the
        // trader's.
        const std::string unrecorded = write_setup_state(placement.folder, state);
        if (problem.empty() && !unrecorded.empty()) {
            problem = "cannot record what was placed in " + std::string(STATE_FILE_NAME) + " (" +
                      unrecorded + ")";
        }
        if (!problem.empty()) {
            placement.problem = problem;
            return placement;
        }
    }
    placement.placed = true;
    // The set-up's own earlier placement elsewhere (unchanged, so usable): one advisor in
    // the Navigator, not an older one beside it.
    for (auto it = checks.begin(); it != checks.end(); ++it) {
        if (it != chosen && it->usable() && it->state.exists) {
            placement.earlier.push_back(remove_from_folder(*it));
        }
    }
    return placement;
}

std::string record_compiled_advisor(const fs::path &folder, const std::string &digest)
{
    SetupState state = read_setup_state(folder);
    if (!state.problem.empty()) {
        return state.problem;
    }
    state.placed[ADVISOR_PROGRAM] = digest;
    return write_setup_state(folder, state);
}

bool Removal::complete() const
{
    return std::all_of(folders.begin(), folders.end(),
                       [](const FolderRemoval &folder) { return folder.failures.empty(); });
}

Removal remove_advisor(const fs::path &data_folder)
{
    Removal removal;
    for (int n = 0; n < MAX_ADVISOR_FOLDERS; ++n) {
        const FolderCheck check = check_advisor_folder(data_folder, n, nullptr);
        if (!check.exists || (!check.state.exists && check.state.problem.empty())) {
            continue;
        }
        removal.had_setup = true;
        removal.folders.push_back(remove_from_folder(check));
    }
    return removal;
}

} // namespace tavro::advisor

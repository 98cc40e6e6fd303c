/*
 * Places the advisor's source and header in one terminal's data folder, records the compiled
 * program, and takes all of it away again. What ties these together is the setup state kept in the
 * advisor folder: a SHA-256 digest for each file name, and whether the set-up made the folder. A
 * file whose digest still matches belongs to the set-up and may be replaced or deleted; one that
 * differs is treated as the trader's. Recording a compiled program comes after placing and
 * compiling, and removal works from the record alone.
 */
#include "placement.h"

#include "file_io.h"
#include "setup_state.h"
#include "sha256.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tavro::advisor {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t FILE_LIMIT = 64 * 1024 * 1024;
// Bounds the walk through a trader's Experts folder (thousands of files is already many).
constexpr int MAX_ENTRIES_SEARCHED = 50000;
constexpr int MAX_KEPT_NAMES = 100;

std::string lower(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // the bytes of non-ASCII UTF-8 names can be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A free name "STEM (your changes).EXT", numbered from 2 when taken.
fs::path free_kept_name(const fs::path &file)
{
    const std::string stem = utf8(file.stem());
    const std::string extension = utf8(file.extension());
    for (int number = 1; number <= MAX_KEPT_NAMES; ++number) {
        const std::string suffix =
            number == 1 ? " (your changes)" : " (your changes " + std::to_string(number) + ")";
        const fs::path candidate = file.parent_path() / from_utf8(stem + suffix + extension);
        std::error_code error;
        // symlink_status does not follow links, so a name held by a dangling link counts as taken.
        // A name whose status cannot be read is not reported as not_found either, and is passed
        // over.
        if (fs::symlink_status(candidate, error).type() == fs::file_type::not_found) {
            return candidate;
        }
    }
    // An empty path tells place_file that all the names are taken; it then leaves the trader's
    // file where it is.
    return {};
}

std::vector<fs::path> find_older_copies(const fs::path &data_folder, const fs::path &own_folder)
{
    const std::array<std::string, 3> names = {lower(ADVISOR_SOURCE), lower(ADVISOR_HEADER),
                                              lower(ADVISOR_PROGRAM)};
    std::vector<fs::path> found;
    std::error_code error;
    fs::recursive_directory_iterator walk(experts_folder(data_folder),
                                          fs::directory_options::skip_permission_denied, error);
    int entries = 0;
    // A failed step ends the walk, and the copies found so far are still returned: the list
    // informs and does not decide whether placing succeeded.
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        if (++entries > MAX_ENTRIES_SEARCHED) {
            break;
        }
        const fs::directory_entry &entry = *walk;
        std::error_code ignored;
        if (entry.is_directory(ignored)) {
            // The advisor's own folder is not entered, so the files just placed there are not
            // reported as older copies. Linked folders are not entered either.
            if (fs::equivalent(entry.path(), own_folder, ignored) || entry.is_symlink(ignored)) {
                walk.disable_recursion_pending();
            }
            continue;
        }
        const std::string name = lower(utf8(entry.path().filename()));
        if (std::find(names.begin(), names.end(), name) != names.end()) {
            found.push_back(entry.path().lexically_relative(data_folder));
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Puts `bytes` at folder/name, keeping a copy the trader changed. Returns why it failed.
std::string place_file(const fs::path &folder, const std::string &name, const std::string &bytes,
                       SetupState &state, Placement &placement)
{
    const fs::path target = folder / from_utf8(name);
    const FileBytes current = read_file(target, FILE_LIMIT);
    if (!current.missing) {
        if (!current.problem.empty()) {
            return "cannot read the " + name + " there (" + current.problem + ")";
        }
        // The same bytes need no write, but the digest is recorded even so: a file that was there
        // before without a record counts as the set-up's from now on.
        if (current.bytes == bytes) {
            state.placed[name] = sha256_hex(bytes);
            return {};
        }
        const auto recorded = state.placed.find(name);
        // With version 1 recorded and unchanged on disk, placing version 2 simply overwrites it.
        // If the file was edited after that, or was never recorded, the digests do not match and
        // it is renamed first.
        const bool ours =
            recorded != state.placed.end() && recorded->second == sha256_hex(current.bytes);
        if (!ours) {
            const fs::path kept_as = free_kept_name(target);
            if (kept_as.empty()) {
                return "no free name to keep your changed " + name + " under";
            }
            std::error_code error;
            fs::rename(target, kept_as, error);
            if (error) {
                return "cannot keep your changed " + name + " as \"" + utf8(kept_as.filename()) +
                       "\" (" + describe(error) + ")";
            }
            placement.kept.push_back({name, kept_as});
            // The old digest goes together with the renamed file, so if the write below fails, the
            // state saved by place_advisor does not claim a file that is no longer there.
            state.placed.erase(name);
        }
    }
    if (std::string problem = write_file_replacing(target, bytes); !problem.empty()) {
        return "cannot write " + name + " (" + problem + ")";
    }
    state.placed[name] = sha256_hex(bytes);
    return {};
}

} // namespace

Placement place_advisor(const fs::path &data_folder, const Distribution &files)
{
    Placement placement;
    placement.folder = advisor_folder(data_folder);
    std::error_code error;
    if (!fs::is_directory(data_folder / "MQL5", error)) {
        placement.problem = "there is no MQL5 folder in it";
        return placement;
    }
    // Taken before the folder is created, because this decides below whether the set-up may later
    // delete the folder.
    const bool existed = fs::is_directory(placement.folder, error);
    if (!existed) {
        // symlink_status also notices a dangling link under this name, which is_directory reports
        // as no directory.
        if (fs::exists(fs::symlink_status(placement.folder, error))) {
            placement.problem =
                "a file takes the place of the folder " + utf8(advisor_folder_in_data());
            return placement;
        }
        fs::create_directories(placement.folder, error);
        if (error) {
            placement.problem = "cannot make the folder " + utf8(advisor_folder_in_data()) + " (" +
                                describe(error) + ")";
            return placement;
        }
    }
    SetupState state = read_setup_state(placement.folder);
    // Only ever set here, not cleared: on a second run the folder already exists, and what the
    // record says about who made it must stand.
    if (!existed) {
        state.folder_made = true;
    }

    for (const auto &[name, bytes] :
         {std::pair<std::string, const std::string *>{ADVISOR_SOURCE, &files.source},
          std::pair<std::string, const std::string *>{ADVISOR_HEADER, &files.header}}) {
        std::string problem = place_file(placement.folder, name, *bytes, state, placement);
        // Recorded after each file, so that a file written is never later taken for the
        // trader's.
        const std::string unrecorded = write_setup_state(placement.folder, state);
        // A failure to place the file is the one reported when recording fails too. Either one
        // ends the loop, so the header is not attempted after a problem with the source.
        if (problem.empty() && !unrecorded.empty()) {
            problem = "cannot record what was placed in " + std::string(STATE_FILE_NAME) + " (" +
                      unrecorded + ")";
        }
        if (!problem.empty()) {
            placement.problem = problem;
            placement.older_copies = find_older_copies(data_folder, placement.folder);
            return placement;
        }
    }
    placement.placed = true;
    placement.older_copies = find_older_copies(data_folder, placement.folder);
    return placement;
}

// Works on the program as it is on disk now, so it belongs after a successful compile. Each call
// replaces the earlier digest; with an outdated one, remove_advisor would take the new program for
// a changed file and keep it.
std::string record_compiled_advisor(const fs::path &folder)
{
    const FileBytes compiled = read_file(folder / ADVISOR_PROGRAM, FILE_LIMIT);
    if (!compiled.problem.empty()) {
        return compiled.problem;
    }
    SetupState state = read_setup_state(folder);
    state.placed[ADVISOR_PROGRAM] = sha256_hex(compiled.bytes);
    return write_setup_state(folder, state);
}

Removal remove_advisor(const fs::path &data_folder)
{
    Removal removal;
    const fs::path folder = advisor_folder(data_folder);
    const SetupState state = read_setup_state(folder);
    // Without a record nothing is touched, even if files with the advisor's names are there, and
    // had_setup stays false.
    if (!state.exists) {
        return removal;
    }
    removal.had_setup = true;
    std::vector<std::string> failures;
    auto remove_file = [&](const std::string &name) {
        std::error_code error;
        // Removing a file that does not exist sets no error, so a compile log that was never
        // written is no failure.
        fs::remove(folder / from_utf8(name), error);
        if (error) {
            failures.push_back(name + " (" + describe(error) + ")");
            return false;
        }
        return true;
    };

    // Each recorded file is hashed again before it is deleted. One already gone is skipped
    // silently, an unreadable one is a failure, a changed one is kept and named, and only an exact
    // match is deleted.
    for (const auto &[name, digest] : state.placed) {
        const FileBytes current = read_file(folder / from_utf8(name), FILE_LIMIT);
        if (current.missing) {
            continue;
        }
        if (!current.problem.empty()) {
            failures.push_back(name + " (" + current.problem + ")");
        } else if (sha256_hex(current.bytes) != digest) {
            removal.kept.push_back(name);
        } else if (remove_file(name)) {
            removal.removed.push_back(name);
        }
    }
    // The log and the record go before the folder is tested, since either one would keep it from
    // being empty.
    remove_file(COMPILE_LOG_NAME);
    remove_file(STATE_FILE_NAME);
    if (state.folder_made) {
        std::error_code error;
        // Anything left, such as a changed file or a renamed copy, keeps the folder in place.
        if (fs::is_empty(folder, error) && !error) {
            removal.folder_removed = fs::remove(folder, error) && !error;
        }
    }
    if (!failures.empty()) {
        removal.problem = "cannot remove ";
        for (std::size_t i = 0; i < failures.size(); ++i) {
            removal.problem += (i == 0 ? "" : ", ") + failures[i];
        }
    }
    return removal;
}

} // namespace tavro::advisor

// Files read and written whole: a write goes to a new temporary file beside the target and
// is renamed into place, so the target is either as it was or complete; renaming without
// replacing never destroys a file that took the name meanwhile. Every failure is an error
// code, never an exception.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace tavro {

struct WholeFile
{
    std::string bytes;
    bool missing = false;   // there is no such file (nothing else counts as missing)
    bool too_large = false; // larger than the limit: not read
    std::error_code error;  // why it could not be read
};

// The file's bytes, at most `limit` of them.
WholeFile read_whole_file(const std::filesystem::path &file, std::size_t limit);

// Creates `file`, which must not exist, with `bytes`; `durable` flushes them to the disk.
// A taken name is std::errc::file_exists; a file that could not be written whole is
// removed again.
std::error_code create_new_file(const std::filesystem::path &file, std::string_view bytes,
                                bool durable);

// Renames `from` to `to` only while `to` does not exist: std::errc::file_exists otherwise.
std::error_code rename_no_replace(const std::filesystem::path &from,
                                  const std::filesystem::path &to);

// Renames `from` over `to` in one step; `durable` makes the rename itself reach the disk.
// On Windows a few quick tries: virus scanners and indexers hold fresh files a moment.
std::error_code rename_replacing(const std::filesystem::path &from, const std::filesystem::path &to,
                                 bool durable);

// Rewrites `file` in place, created when missing: opened without truncating, written from
// its start, then cut to the new length, so that a reader sharing it never finds it empty.
// Not in one step: a reader may meet the new start with the old end. For a file that a
// reader holds open where a replace is refused (Windows).
std::error_code rewrite_in_place(const std::filesystem::path &file, std::string_view bytes);

// "NAME.HEX.tmp" beside `target`, with `hex_digits` random lower-case hexadecimal digits
// (the pattern remove_stale_temp_files knows).
std::filesystem::path temp_path_beside(const std::filesystem::path &target, std::size_t hex_digits);

using RenameReplacing = std::function<std::error_code(const std::filesystem::path &from,
                                                      const std::filesystem::path &to)>;

struct WriteOptions
{
    std::size_t temp_hex_digits = 16;
    bool durable = true;
    // How the temporary file is put in the target's place; tests pass one that refuses.
    RenameReplacing rename; // empty: rename_replacing with `durable`
    // Make the target's folder, with its parents, when the temporary file cannot be made
    // for want of it: for a file written again and again, whose folder is not looked at
    // before every write.
    bool create_folder = false;
};

struct WholeWrite
{
    std::error_code error;
    bool created = true;             // false: not even the temporary file could be made
    std::filesystem::path temporary; // its name (removed again on any failure)
};

// Writes `bytes` to a new temporary file beside `target` and renames it over `target`.
WholeWrite write_file_replacing(const std::filesystem::path &target, std::string_view bytes,
                                const WriteOptions &options = {});

} // namespace tavro

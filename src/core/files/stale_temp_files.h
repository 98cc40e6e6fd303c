// Temporary files that a writer leaves beside its target when the process dies between
// creating and renaming them; the next write of the same writer clears them away.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

namespace tavro {

// A temporary file younger than this may belong to a write under way in another instance.
inline constexpr std::chrono::seconds STALE_TEMP_AGE{60};

// True when `name` is `base`, a dot, `min_hex` to `max_hex` lower-case hexadecimal digits
// and ".tmp": the names one writer gives its temporary files.
bool is_temp_name(std::string_view name, std::string_view base, std::size_t min_hex,
                  std::size_t max_hex);

// Removes the regular files in `folder` whose names pass `is_temp_name` with these
// arguments and that were last written more than STALE_TEMP_AGE ago. Never throws; a file
// that cannot be removed stays.
void remove_stale_temp_files(const std::filesystem::path &folder, std::string_view base,
                             std::size_t min_hex, std::size_t max_hex);

} // namespace tavro

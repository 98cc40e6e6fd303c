#include "stale_temp_files.h"

#include "path_text.h"

#include <system_error>

namespace fs = std::filesystem;

namespace tavro {

bool is_temp_name(std::string_view name, std::string_view base, std::size_t min_hex,
                  std::size_t max_hex)
{
    constexpr std::string_view SUFFIX = ".tmp";
    if (name.size() < base.size() + 1 + SUFFIX.size() || name.substr(0, base.size()) != base ||
        name[base.size()] != '.' || name.substr(name.size() - SUFFIX.size()) != SUFFIX) {
        return false;
    }
    const std::string_view hex =
        name.substr(base.size() + 1, name.size() - base.size() - 1 - SUFFIX.size());
    if (hex.size() < min_hex || hex.size() > max_hex) {
        return false;
    }
    for (const char c : hex) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

void remove_stale_temp_files(const fs::path &folder, std::string_view base, std::size_t min_hex,
                             std::size_t max_hex)
{
    try {
        std::error_code ec;
        const auto before = fs::file_time_type::clock::now() - STALE_TEMP_AGE;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path &path = it->path();
            const std::string text = path_utf8(path.filename());
            const std::string_view name = text;
            if (!is_temp_name(name, base, min_hex, max_hex)) {
                continue;
            }
            std::error_code file_ec;
            // Links are not ours, whatever their name.
            if (!fs::is_regular_file(fs::symlink_status(path, file_ec))) {
                continue;
            }
            const auto written = fs::last_write_time(path, file_ec);
            if (!file_ec && written < before) {
                fs::remove(path, file_ec);
            }
        }
    } catch (...) {
        // Left for the next write.
    }
}

} // namespace tavro

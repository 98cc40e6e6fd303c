#include "secret_entry.h"

namespace tavro {

std::string secret_entry_for(const std::filesystem::path &config_dir)
{
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::absolute(config_dir, ec);
    if (ec) {
        folder = config_dir;
    }
    folder = folder.lexically_normal();
    if (!folder.has_filename()) {
        folder = folder.parent_path(); // "a/b/" names the same folder as "a/b"
    }
    const std::u8string text = folder.u8string();
    return std::string(SECRET_ENTRY) + ' ' + std::string(text.begin(), text.end());
}

} // namespace tavro

// Paths as text on POSIX systems, whose names are bytes, shown as they are.
#include "path_text.h"

namespace tavro {

namespace fs = std::filesystem;

std::string path_utf8(const fs::path &path)
{
    return path.native();
}

fs::path path_from_utf8(std::string_view text)
{
    return fs::path(std::string(text));
}

bool has_text_name(const fs::path &)
{
    return true;
}

} // namespace tavro

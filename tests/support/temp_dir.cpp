/*
 * Makes a uniquely named folder on construction and tries to delete it with its contents on
 * destruction; path_ is set only once the folder exists, and failure to make one throws.
 */
#include "temp_dir.h"

#include <random>
#include <stdexcept>
#include <system_error>

#ifndef _WIN32
#include <cstdlib>
#endif

namespace tavro::test {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string &prefix)
{
#ifdef _WIN32
    // The temporary folder is the user's own on Windows; a name nobody else picked is enough.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const fs::path candidate = fs::temp_directory_path() /
                                   (prefix + std::to_string(random()) + std::to_string(random()));
        std::error_code error;
        // create_directory returns false for a name that already exists, so a collision just leads
        // to another attempt.
        if (fs::create_directory(candidate, error)) {
            path_ = candidate;
        }
    }
    if (path_.empty()) {
        throw std::runtime_error("no temporary folder");
    }
#else
    std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("no temporary folder");
    }
    path_ = pattern;
#endif
}

TempDir::~TempDir()
{
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

} // namespace tavro::test

// A fresh private folder under the system's temporary folder, removed with everything in
// it.
#pragma once

#include <filesystem>
#include <string>

namespace tavro::test {

class TempDir
{
public:
    explicit TempDir(const std::string &prefix = "tavro-test-");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace tavro::test

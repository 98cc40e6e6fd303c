// An error in the words the system has for it, for the report.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace tavro::advisor {

std::string describe(const std::error_code &error);

// The same for an error at `path`; on Windows a path of 260 characters or more that is "not
// found" says that it is too long instead (long paths are off unless Windows allows them).
std::string describe_at(const std::filesystem::path &path, const std::error_code &error);

} // namespace tavro::advisor

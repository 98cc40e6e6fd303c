// An error in the words the system has for it, for the report.
#pragma once

#include <string>
#include <system_error>

namespace tavro::advisor {

std::string describe(const std::error_code &error);

} // namespace tavro::advisor

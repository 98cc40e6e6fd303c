// Variables of the test's own environment, set where both the C runtime and the system
// calls (which libcurl uses on Windows) see them.
#pragma once

#include <string>

namespace tavro::test {

// Text in UTF-8.
void set_variable(const std::string &name, const std::string &value);
void remove_variable(const std::string &name);

} // namespace tavro::test

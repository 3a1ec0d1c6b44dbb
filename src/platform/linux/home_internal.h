#pragma once
// The user's home folder and environment, for the Linux backends that look
// for things there (the drive map's prefix, the browsers' profiles).
#include <string>

namespace torvane::platform::detail {

// The variable's value; "" when it is not set.
std::string EnvValue(const char* name);
// $HOME, else the password database's entry; "" when neither is known.
std::string HomeFolder();

} // namespace torvane::platform::detail

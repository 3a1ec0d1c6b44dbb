#pragma once
// The error type that file and store operations raise when they cannot go on.
// Front ends catch it at the top of a command and show its text.
#include <stdexcept>
#include <string>

namespace torvane::platform {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

} // namespace torvane::platform

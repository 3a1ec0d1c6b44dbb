#pragma once
// The error type that file and store operations raise when they cannot go on.
// Front ends catch it at the top of a command and show its text.
#include <stdexcept>
#include <string>

#include "platform/files.h"

namespace torvane::platform {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// A write that failed because of the medium (full, read-only, failing or
// gone) rather than because of the file: nothing more can be written there.
class MediumError : public Error {
public:
    MediumError(files::WriteFault fault, const std::string& message) : Error(message), fault_(fault) {}
    files::WriteFault Fault() const { return fault_; }

private:
    files::WriteFault fault_;
};

} // namespace torvane::platform

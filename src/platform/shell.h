#pragma once
// The system shell: open a program, document or address with what the system
// has registered for it, without waiting for it.
#include <string>

namespace torvane::platform {

class Shell {
public:
    virtual ~Shell() = default;
    // Starts `file` with `parameters` as its parameter text (verb "open").
    // True when the start was handed over; false when the system refused it.
    virtual bool Open(const std::string& file, const std::string& parameters) = 0;
};

// The shell in use: the system's, unless a stand-in was installed.
Shell& CurrentShell();
// Installs a stand-in (nullptr puts the system's shell back).
void SetShell(Shell* shell);

} // namespace torvane::platform

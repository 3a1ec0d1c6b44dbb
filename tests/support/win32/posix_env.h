#pragma once
// Force-included into the Windows tests: the POSIX environment calls the
// tests use, on the C runtime's environment (which getenv reads).
#include <cstdlib>

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && std::getenv(name) != nullptr) return 0;
    return _putenv_s(name, value);
}

inline int unsetenv(const char* name) { return _putenv_s(name, ""); }

#pragma once
// Parts with heavy libraries under them (HTTP, images, the web view) are
// modules loaded at their first use, or helper programs, so that the
// programs' start does not wait for those libraries.
#include <string>

namespace torvane::platform::linux_modules {

// The module `file` (say "torvane-http.so") from beside the program, from
// the module folder next to an installed tree's bin (../lib/<arch>/torvane),
// or else from `built`, where the build put it; loaded once per program and
// kept. Its libraries stay out of the program's own symbol search. Null, with
// the reason on stderr, when none loads.
void* Load(const char* file, const char* built);

// The helper program `file` (say "torvane-images") from beside the program,
// from the helper folder next to an installed tree's bin (../libexec/torvane),
// or else `built`; empty when none of them is there.
std::string FindHelper(const char* file, const char* built);

} // namespace torvane::platform::linux_modules

#pragma once
// Parts with heavy libraries under them (HTTP, images, the web view) are
// modules loaded at their first use, so that the programs' start does not
// wait for those libraries.

namespace torvane::platform::linux_modules {

// The module `file` (say "torvane-http.so") from beside the program, from
// the module folder next to an installed tree's bin (../lib/<arch>/torvane),
// or else from `built`, where the build put it; loaded once per program and kept. Its libraries stay out of the
// program's own symbol search. Null, with the reason on stderr, when none
// loads.
void* Load(const char* file, const char* built);

} // namespace torvane::platform::linux_modules

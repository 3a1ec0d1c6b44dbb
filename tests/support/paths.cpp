/*
 * Each function returns a path string fixed at build time by a macro.
 */
#include "support/paths.h"

namespace torvane::test {

std::string FixturesDir() { return TORVANE_FIXTURES; }
std::string ResourcesDir() { return TORVANE_RESOURCES; }
std::string ProgramsDir() { return TORVANE_PROGRAMS; }

} // namespace torvane::test

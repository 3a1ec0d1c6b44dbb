#pragma once
// Where the tests find their fixtures, the resources and the built programs.
#include <string>

namespace torvane::test {

std::string FixturesDir();   // tests/fixtures
std::string ResourcesDir();  // resources
// The folder of the built programs (torvane-sync, torvane-sample-server).
std::string ProgramsDir();

} // namespace torvane::test

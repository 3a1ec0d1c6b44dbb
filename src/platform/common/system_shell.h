#pragma once
// Internal to the platform layer: the backend's own shell, which
// CurrentShell() gives while no stand-in is installed.
#include "platform/shell.h"

namespace torvane::platform {

Shell& SystemShell();

} // namespace torvane::platform

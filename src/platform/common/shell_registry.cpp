/*
 * Gives the shell installed by SetShell if there is one, else the backend's SystemShell; passing
 * null returns to it.
 */
#include "platform/common/system_shell.h"
#include "platform/shell.h"

namespace torvane::platform {

namespace {
Shell* g_installed = nullptr;
} // namespace

Shell& CurrentShell() { return g_installed ? *g_installed : SystemShell(); }

void SetShell(Shell* shell) { g_installed = shell; }

} // namespace torvane::platform

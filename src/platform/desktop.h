#pragma once
// The desktop program's frame: the toolkit, its message loop and its error
// box. The windows themselves are the core's; this only runs them.
#include <functional>
#include <memory>

namespace torvane::platform::desktop {

// Runs the desktop program: starts the toolkit, installs its forms driver and
// Ui, calls createWindows (which creates the windows, shows the main one, and
// returns what owns them), runs the message loop until the main window is
// closed, then destroys the windows. An error escaping is shown in the
// toolkit's error box. Returns 0; 1 only when the toolkit cannot start at all
// (no display), which is told on standard error.
int Run(int argc, char** argv, const std::function<std::shared_ptr<void>()>& createWindows);

} // namespace torvane::platform::desktop

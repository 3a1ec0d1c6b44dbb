/*
 * Counts clean-dialog prompts and message pumps, answering the dialog with the preset value and
 * reporting each pump to onPump.
 */
#include "platform/headless/scripted_window.h"

namespace torvane::platform::headless {

ScriptedWindow::ScriptedWindow() : http_(CreateHttpClient()) {
    // Each HTTP wait round pumps this window, so onPump sees downloads in progress.
    http_->OnWait = [this] { ProcessMessages(); };
}

bool ScriptedWindow::ShowCleanConfirmDialog() {
    ++cleanDialogShown;
    return cleanDialogAnswer;
}

void ScriptedWindow::ProcessMessages() {
    ++pumps;
    if (onPump) onPump(pumps);
}

} // namespace torvane::platform::headless

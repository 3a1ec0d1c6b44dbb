#pragma once
// The SYNC command and the stages it owns, as plain functions on the main
// window, shared by the desktop window and the command line.
#include "platform/main_window.h"

namespace torvane::app {

using platform::MainWindow;

// How a SYNC ended.
enum class SyncOutcome {
    Completed,  // the run went to its end
    Stopped,    // a stage ended it (no drive, declined, or a failure it reported,
                // such as a PSP drive that filled up or failed during the run)
};

// The whole command, stage after stage. An error raised inside a stage leaves
// the window idle again and passes on to the caller.
SyncOutcome BitBtn1Click(MainWindow& form);

bool EnsureWwwFolder(MainWindow& form);
bool EnsurePspSyncFolder(MainWindow& form);
bool ConfirmCleanWww(MainWindow& form);
void CleanWwwFolder(MainWindow& form);

// The clean-up dialog's "Don't Show This Dialog Again" box: stores its state.
void CheckBox1Click(bool checked);

} // namespace torvane::app

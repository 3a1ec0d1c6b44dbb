#pragma once
// A main window for tests: the drive choice is set directly, log lines are
// kept in memory, boxes go to the scripted UI, and a click on the stop button
// can be scheduled for the n-th time the window processes its messages.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless/scripted_ui.h"
#include "platform/main_window.h"

namespace torvane::platform::headless {

class ScriptedWindow : public MainWindow {
public:
    ScriptedWindow();

    void AddLog(const std::string& text) override { log.push_back(text); }
    std::string DriveEntry() const override { return drive; }
    int SelectedDriveIndex() const override { return drive.empty() ? -1 : 0; }
    void EnableControls(bool enabled) override { idle = enabled; }
    void ShowBusyIndicator(bool on) override { busyStar = on; }
    bool ShowCleanConfirmDialog() override;
    HttpClient& NMHTTP1() override { return *http_; }
    void ProcessMessages() override;

    std::string drive;              // "E:\" or "" for no choice
    std::vector<std::string> log;
    bool idle = true;
    bool busyStar = false;
    int cleanDialogShown = 0;
    bool cleanDialogAnswer = true;
    int pumps = 0;
    // Called at every ProcessMessages with its running count (from 1).
    std::function<void(int)> onPump;

private:
    std::unique_ptr<HttpClient> http_;
};

} // namespace torvane::platform::headless

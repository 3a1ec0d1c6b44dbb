#pragma once
// What the SYNC stages, the sync run and the capture use of the main window.
// The desktop window implements it, and so does the command line; the stages
// never see a component.
#include <string>

#include "http_client.h"
#include "ui.h"

namespace torvane::platform {

class MainWindow {
public:
    virtual ~MainWindow() = default;

    // One line in the log pane, exactly as given.
    virtual void AddLog(const std::string& text) = 0;

    // The text of the chosen drive-list entry ("E:\"); "" when none is chosen.
    virtual std::string DriveEntry() const = 0;
    // The chosen position in the drive list, -1 when none.
    virtual int SelectedDriveIndex() const = 0;

    // The idle (true) and busy (false) state of the controls.
    virtual void EnableControls(bool enabled) = 0;
    // The blinking star: on while busy, cleared when switched off.
    virtual void ShowBusyIndicator(bool on) = 0;

    // The clean-up confirmation dialog, modal: true for YES.
    virtual bool ShowCleanConfirmDialog() = 0;

    // The HTTP client of the window.
    virtual HttpClient& NMHTTP1() = 0;

    // Message and question boxes, pending messages: through the UI backend
    // unless a window routes them itself.
    virtual void ShowMessage(const std::string& text) { CurrentUi().ShowMessage(text); }
    virtual bool AskQuestion(const std::string& text) { return CurrentUi().AskOkCancel("Question", text); }
    virtual void ProcessMessages() { CurrentUi().ProcessMessages(); }
    virtual void Beep() { CurrentUi().Beep(); }

    // The stop button: sets StopFlag and logs the line. The button is gone
    // once clicked, so a second click during the same run does nothing.
    virtual void ButtonStopClick() {
        if (StopFlag) return;
        StopFlag = true;
        AddLog("break!!!!!!!!!!!!");
    }

    // Set by the stop button; cleared at the start of every SYNC.
    bool StopFlag = false;
    // True exactly while a fetch holds the HTTP client.
    bool DownloadBusyFlag = false;
};

// The www folder of the chosen drive: its letter and colon + "\www" (E:\www).
// The selection is read afresh at every call.
inline std::string GetPspWwwPath(const MainWindow& form) { return form.DriveEntry().substr(0, 2) + "\\www"; }

} // namespace torvane::platform

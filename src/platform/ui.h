#pragma once
// What the core needs of a person at the keyboard: message boxes, questions,
// the beep, and a moment for the window to handle pending messages. Every
// front end installs its backend (desktop, command line, scripted for tests).
#include <string>

namespace torvane::platform {

class Ui {
public:
    virtual ~Ui() = default;
    // A plain message box with an OK button; returns when it is closed.
    virtual void ShowMessage(const std::string& text) = 0;
    // A box titled `caption` with OK and Cancel and no icon: true for OK;
    // Cancel, Escape and the close box are all false.
    virtual bool AskOkCancel(const std::string& caption, const std::string& text) = 0;
    // Handles every window message waiting in the queue, then returns.
    virtual void ProcessMessages() = 0;
    // The system's default beep.
    virtual void Beep() = 0;
};

// The backend in use. Without one installed: messages go to standard error,
// every question is answered Cancel, nothing is pending.
Ui& CurrentUi();
void SetUi(Ui* ui);

} // namespace torvane::platform

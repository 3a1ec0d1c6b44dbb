#pragma once
// What the core needs of a person at the keyboard: message boxes, questions,
// the beep, and a moment for the window to handle pending messages. Every
// front end installs its backend (desktop, command line, scripted for tests).
#include <cstdint>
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

    // The toolkit's error box for an error that escaped a handler.
    virtual void ShowError(const std::string& text) { ShowMessage(text); }
    // The system colour dialog, opening with the colour confirmed in it last
    // (black at first): true when the user confirmed, with the colour (red in
    // the lowest byte). Without a person there, nothing is chosen.
    virtual bool ChooseColor(std::uint32_t& colour) {
        (void)colour;
        return false;
    }
    // The system file-open dialog with a filter of description|pattern pairs
    // ("*.jpg|*.jpg|*.gif|*.gif"): true when the user confirmed, with the
    // chosen file's full path. The dialog may change the current directory.
    virtual bool ChooseFile(const std::string& filter, std::string& path) {
        (void)filter;
        (void)path;
        return false;
    }
};

// The backend in use. Without one installed: messages go to standard error,
// every question is answered Cancel, nothing is pending.
Ui& CurrentUi();
void SetUi(Ui* ui);

} // namespace torvane::platform

#pragma once
// The Win32 window backend's own parts: the forms driver that makes native
// controls for the core's forms, and the Ui with the system's boxes and
// dialogs. Texts are the core's byte strings in the ANSI code page (UTF-8
// where that cannot hold them); on the screen they go through the wide API,
// so that they read right under any code page.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>
// Ui::ChooseColor is ours, not the system's macro.
#undef ChooseColor

#include "platform/common/window_state.h"
#include "platform/common/shown_forms.h"
#include "platform/forms.h"
#include "platform/ui.h"

namespace torvane::platform::win32 {

class StateProbe;

// UTF-8 as UTF-16.
std::wstring Utf16(const std::string& utf8);
// The core's bytes as the screen shows them: UTF-8 when they are valid UTF-8
// (a text the system's code page could not hold), else the ANSI code page.
std::wstring ScreenText(const std::string& bytes);
// What a person typed, in the core's bytes (the ANSI code page).
std::string CoreText(const std::wstring& text);
std::string Utf8(const std::wstring& text);
// A window's text as it shows.
std::wstring ScreenWindowText(HWND window);

// The native window of a component; null for the non-visual ones.
HWND WindowOf(const forms::Component& component);
// A web browser's place: "control <address it shows>" with the system's
// control in it, "label" when there is none, empty before the first page.
std::string BrowserShown(const forms::Component& component);

class FormsDriver : public forms::Driver {
public:
    FormsDriver();
    ~FormsDriver() override;

    void Realize(forms::Form& form) override;
    void Unrealize(forms::Form& form) override;
    void Show(forms::Form& form) override;
    void RunModal(forms::Form& form) override;
    void EndModal(forms::Form& form) override;
    void Hide(forms::Form& form) override;

    // The main window and the forms showing; a box or a modal form that
    // closes reports the form below it active again through it.
    ShownForms& Shown() { return shown_; }
    // The window of the form shown innermost (the owner of a box), or null.
    HWND ActiveWindow() const;
    // Handles Escape in a modal form and the dialog keys; true when used.
    bool PreTranslate(MSG& msg);
    StateProbe* Probe() const { return probe_.get(); }

    std::function<void()> onMainClosed;

    struct FormWindow;

private:
    std::map<const forms::Form*, std::unique_ptr<FormWindow>> windows_;
    ShownForms shown_;
    std::unique_ptr<StateProbe> probe_;
};

class Win32Ui : public Ui {
public:
    explicit Win32Ui(FormsDriver& driver) : driver_(driver) {}
    void ShowMessage(const std::string& text) override;
    bool AskOkCancel(const std::string& caption, const std::string& text) override;
    void ProcessMessages() override;
    void Beep() override;
    void ShowError(const std::string& text) override;
    bool ChooseColor(std::uint32_t& colour) override;
    bool ChooseFile(const std::string& filter, std::string& path) override;

private:
    int Box(const std::string& caption, const std::string& text, UINT style);
    FormsDriver& driver_;
    std::uint32_t lastColour_ = 0;  // the colour dialog opens with the colour confirmed last
};

// For the window tests: with TORVANE_TEST_STATE naming a file, the program
// keeps there a description of its showing windows (each control's place on
// the screen and what it shows) and of an open message box, as JSON.
class StateProbe {
public:
    static std::unique_ptr<StateProbe> FromEnvironment();
    explicit StateProbe(std::string path) : path_(std::move(path)) {}
    void Watch(forms::Form& form, HWND window);
    void Forget(forms::Form& form);
    void Box(const std::string* caption, const std::string* text);
    // Rewrites the file when what it says has changed.
    void Write();

private:
    std::string path_;
    std::vector<std::pair<forms::Form*, HWND>> watched_;
    window_state::Box box_;
    std::string last_;
};

} // namespace torvane::platform::win32

#pragma once
// The wxWidgets backend's own parts: the forms driver that makes native
// windows for the core's forms, the Ui with the toolkit's boxes and dialogs,
// and the text conversions between the core's byte strings and wx.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/string.h>

#include "platform/common/shown_forms.h"
#include "platform/forms.h"
#include "platform/ui.h"

class wxTopLevelWindow;
class wxWindow;
class wxGUIEventLoop;

namespace torvane::platform::wx {

// The core's byte strings are UTF-8 on this system. Bytes that are not UTF-8
// (a page title in another code page, say) show as U+FFFD rather than
// emptying the whole text, which is what wx does with them.
wxString ToWx(const std::string& text);
std::string FromWx(const wxString& text);

class StateProbe;

// The native control that shows a component; null for the non-visual ones.
wxWindow* NativeWindow(const forms::Component& component);
// The address a web browser component's view shows ("" before its first page).
std::string BrowserLocation(const forms::Component& component);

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

    // The main window (the first form made: a frame; closing it ends the
    // message loop) and the forms showing. A message box or a modal form
    // that closes reports the form below it active again through it.
    ShownForms& Shown() { return shown_; }
    // The native window of the form shown innermost (the one a box belongs
    // to), or null.
    wxWindow* ActiveWindow() const;

    // Called when the main window has been closed.
    std::function<void()> onMainClosed;

    // For tests: a description of the showing windows written to a file.
    StateProbe* Probe() const { return probe_.get(); }

    struct FormWindow;

private:
    // Makes the native window and controls of a form, once.
    void Build(FormWindow& fw);

    std::map<const forms::Form*, std::unique_ptr<FormWindow>> windows_;
    ShownForms shown_;
    std::unique_ptr<StateProbe> probe_;
};

class WxUi : public Ui {
public:
    explicit WxUi(FormsDriver& driver) : driver_(driver) {}
    void ShowMessage(const std::string& text) override;
    bool AskOkCancel(const std::string& caption, const std::string& text) override;
    void ProcessMessages() override;
    void Beep() override;
    void ShowError(const std::string& text) override;
    bool ChooseColor(std::uint32_t& colour) override;
    bool ChooseFile(const std::string& filter, std::string& path) override;

private:
    int Box(const std::string& caption, const std::string& text, long style);
    FormsDriver& driver_;
    std::uint32_t lastColour_ = 0;  // the colour dialog opens with the colour confirmed last
};

// GTK details that wx leaves to the theme (gtk_tweaks.cpp).
namespace gtk {
// Tells the theme that our controls take the layout's sizes: compact padding,
// no minimum heights, so a 22-pixel drop-down list shows its text whole.
void InstallCompactStyle();
void MarkCompact(wxWindow* window);
// A multi-line text without scroll bars that still scrolls to its end.
void HideScrollBars(wxWindow* memo);
// Tab in a multi-line text moves to the next control, as in a Windows memo,
// instead of being typed.
void TabMovesOn(wxWindow* memo);
// Scrolls a multi-line text to its last line.
void ScrollToEnd(wxWindow* memo);
// Keeps a top-level window (a system dialog that sizes itself) inside the
// screen's work area when it is mapped.
void FitOnScreen(wxWindow* topLevel);
// Puts a top-level window at a screen position, also at its first showing.
void PlaceAt(wxWindow* topLevel, int left, int top);
// Whether a font family of that name is installed (asked of fontconfig
// directly: listing every family, as wx does, costs more than the rest of
// the window's making).
bool HasFontFamily(const std::string& family);
// Pixels per point of the screen's fonts.
double FontResolution();
// Whether the keyboard focus of the control's window is on the control or on
// a part of it (a drop-down list's button, say).
bool HasFocus(wxWindow* window);
// The control's rectangle as GTK allocated it, relative to `origin`'s top
// left corner; false when not realised.
bool Allocation(wxWindow* window, wxWindow* origin, int rect[4]);
} // namespace gtk

} // namespace torvane::platform::wx

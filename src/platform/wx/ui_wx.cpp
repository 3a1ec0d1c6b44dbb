// Message and question boxes, the error box, the colour and file dialogs,
// the beep and pending messages, with the toolkit's own windows.
#include <wx/wx.h>

#include <wx/colordlg.h>
#include <wx/filedlg.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/common/text_rules.h"
#include "platform/wx/state_probe.h"
#include "platform/wx/wx_backend.h"

namespace torvane::platform::wx {

wxString ToWx(const std::string& text) {
    wxString out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) out += wxUniChar(static_cast<wxUint32>(text::NextUtf8(text, i)));
    return out;
}

std::string FromWx(const wxString& text) {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

int WxUi::Box(const std::string& caption, const std::string& text, long style) {
    StateProbe* probe = driver_.Probe();
    if (probe) probe->Box(&caption, &text);
    wxMessageDialog box(driver_.ActiveWindow(), ToWx(text), ToWx(caption), style | wxCENTRE);
    const int answer = box.ShowModal();
    if (probe) probe->Box(nullptr, nullptr);
    // The window below has the focus again: a window of the program closed.
    driver_.Shown().ReportReactivation();
    return answer;
}

void WxUi::ShowMessage(const std::string& text) { Box("Torvane", text, wxOK | wxICON_NONE); }

bool WxUi::AskOkCancel(const std::string& caption, const std::string& text) {
    // Cancel, Escape and the close box all give wxID_CANCEL.
    return Box(caption, text, wxOK | wxCANCEL | wxICON_NONE) == wxID_OK;
}

void WxUi::ShowError(const std::string& text) { Box("Torvane", text, wxOK | wxICON_ERROR); }

void WxUi::ProcessMessages() {
    // Yield refuses to nest, so a handler run from inside it cannot recurse.
    if (wxTheApp) wxTheApp->Yield(true);
}

void WxUi::Beep() { wxBell(); }

// The system dialogs are not windows of the program in the sense of
// activation: closing them reports nothing to the window below.
bool WxUi::ChooseColor(std::uint32_t& colour) {
    wxColourData data;
    data.SetColour(wxColour(static_cast<unsigned char>(lastColour_ & 0xFF),
                            static_cast<unsigned char>((lastColour_ >> 8) & 0xFF),
                            static_cast<unsigned char>((lastColour_ >> 16) & 0xFF)));
    wxColourDialog dialog(driver_.ActiveWindow(), &data);
    StateProbe* probe = driver_.Probe();
    if (probe) probe->Dialog({{"kind", "colour"}, {"colour", lastColour_}});
    const int answer = dialog.ShowModal();
    if (probe) probe->Dialog(nullptr);
    if (answer != wxID_OK) return false;
    const wxColour chosen = dialog.GetColourData().GetColour();
    lastColour_ = static_cast<std::uint32_t>(chosen.Red()) | (static_cast<std::uint32_t>(chosen.Green()) << 8) |
                  (static_cast<std::uint32_t>(chosen.Blue()) << 16);
    colour = lastColour_;
    return true;
}

namespace {

// A filter for Windows programs alone lists nothing here: the filter for all
// files goes first then. Pairs of "description|pattern".
std::string FilterForThisSystem(const std::string& filter) {
    std::vector<std::string> parts;
    for (std::size_t from = 0;;) {
        const std::size_t bar = filter.find('|', from);
        parts.push_back(filter.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
        if (bar == std::string::npos) break;
        from = bar + 1;
    }
    if (parts.size() < 4 || parts.size() % 2 != 0 || parts[1] != "*.exe") return filter;
    for (std::size_t i = 2; i < parts.size(); i += 2) {
        if (parts[i + 1] != "*.*" && parts[i + 1] != "*") continue;
        std::rotate(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(i),
                    parts.begin() + static_cast<std::ptrdiff_t>(i + 2));
        break;
    }
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "|" : "") + parts[i];
    return out;
}

} // namespace

bool WxUi::ChooseFile(const std::string& filter, std::string& path) {
    // The filter's "description|pattern|..." is wx's own wildcard format.
    const std::string shown = FilterForThisSystem(filter);
    wxFileDialog dialog(driver_.ActiveWindow(), wxFileSelectorPromptStr, wxEmptyString, wxEmptyString, ToWx(shown),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_CHANGE_DIR);
    gtk::FitOnScreen(&dialog);
    StateProbe* probe = driver_.Probe();
    if (probe) probe->Dialog({{"kind", "file"}, {"filter", shown}});
    const int answer = dialog.ShowModal();
    if (probe) probe->Dialog(nullptr);
    if (answer != wxID_OK) return false;
    path = FromWx(dialog.GetPath());
    return true;
}

} // namespace torvane::platform::wx

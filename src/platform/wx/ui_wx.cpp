// Message and question boxes, the error box, the colour and file dialogs,
// the beep and pending messages, with the toolkit's own windows.
#include <wx/wx.h>

#include <wx/colordlg.h>
#include <wx/filedlg.h>

#include "platform/wx/state_probe.h"
#include "platform/wx/wx_backend.h"

namespace torvane::platform::wx {

wxString ToWx(const std::string& text) {
    wxString out;
    out.reserve(text.size());
    std::size_t i = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    while (i < n) {
        const unsigned char b = s[i];
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
        bool ok = len > 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (s[i + k] & 0x3Fu);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            out += wxUniChar(0xFFFD);
            ++i;
            continue;
        }
        out += wxUniChar(static_cast<wxUint32>(cp));
        i += len;
    }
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
    if (dialog.ShowModal() != wxID_OK) return false;
    const wxColour chosen = dialog.GetColourData().GetColour();
    lastColour_ = static_cast<std::uint32_t>(chosen.Red()) | (static_cast<std::uint32_t>(chosen.Green()) << 8) |
                  (static_cast<std::uint32_t>(chosen.Blue()) << 16);
    colour = lastColour_;
    return true;
}

bool WxUi::ChooseFile(const std::string& filter, std::string& path) {
    // The filter's "description|pattern|..." is wx's own wildcard format.
    wxFileDialog dialog(driver_.ActiveWindow(), wxFileSelectorPromptStr, wxEmptyString, wxEmptyString, ToWx(filter),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_CHANGE_DIR);
    if (dialog.ShowModal() != wxID_OK) return false;
    path = FromWx(dialog.GetPath());
    return true;
}

} // namespace torvane::platform::wx

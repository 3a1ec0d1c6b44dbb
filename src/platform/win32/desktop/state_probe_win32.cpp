// The window tests' view of the program (TORVANE_TEST_STATE): each showing
// form with its client size and every component's place on the screen,
// texts and state, and the message box that is open.
#include "platform/win32/desktop/win32_backend.h"

#include <commctrl.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <iterator>

namespace torvane::platform::win32 {

using Json = nlohmann::json;

namespace {

// Callback for EnumThreadWindows: appends each top-level window of the thread to the vector passed
// in `found`, and returning TRUE keeps the enumeration going.
BOOL CALLBACK FoundWindow(HWND h, LPARAM found) {
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(h);
    return TRUE;
}

// A tool's text as its tooltip control holds it.
std::string ToolText(HWND tip, TTTOOLINFOW tool) {
    // `tool` is a copy, so pointing its lpszText at this local buffer leaves the caller's
    // structure alone; TTM_GETTEXTW gets the buffer size in characters, so a longer text comes
    // back cut to fit.
    wchar_t text[512]{};
    tool.lpszText = text;
    SendMessageW(tip, TTM_GETTEXTW, std::size(text), reinterpret_cast<LPARAM>(&tool));
    return Utf8(text);
}

// The tooltips of a top-level window, read back from its tooltip controls:
// each tool's text by the control it watches, and the text of a tooltip
// that shows now.
struct Tips {
    // Tool texts keyed by each tool's uId taken as a window handle, which Write looks up with its
    // components' handles.
    std::map<HWND, std::string> texts;
    std::string showing;
};

Tips TipsOf(HWND window) {
    std::vector<HWND> all;
    // Tooltip controls are top-level windows, so the thread's top-level windows are enumerated and
    // only those of the tooltip class owned by `window` are kept; where several match, a later
    // one's text overwrites an earlier one's for the same key and for the showing tip.
    EnumThreadWindows(GetCurrentThreadId(), FoundWindow, reinterpret_cast<LPARAM>(&all));
    Tips tips;
    for (HWND tip : all) {
        wchar_t cls[64]{};
        GetClassNameW(tip, cls, static_cast<int>(std::size(cls)));
        if (lstrcmpiW(cls, TOOLTIPS_CLASSW) != 0 || GetWindow(tip, GW_OWNER) != window) continue;
        const auto count = static_cast<int>(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            TTTOOLINFOW tool{};
            tool.cbSize = sizeof tool;
            if (SendMessageW(tip, TTM_ENUMTOOLSW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&tool)))
                tips.texts[reinterpret_cast<HWND>(tool.uId)] = ToolText(tip, tool);
        }
        TTTOOLINFOW current{};
        current.cbSize = sizeof current;
        if (IsWindowVisible(tip) && SendMessageW(tip, TTM_GETCURRENTTOOLW, 0, reinterpret_cast<LPARAM>(&current)))
            tips.showing = ToolText(tip, current);
    }
    return tips;
}

} // namespace

std::unique_ptr<StateProbe> StateProbe::FromEnvironment() {
    const char* path = std::getenv("TORVANE_TEST_STATE");
    // No probe, and so no state file, when the variable is unset or empty.
    return path && *path ? std::make_unique<StateProbe>(path) : nullptr;
}

void StateProbe::Watch(forms::Form& form, HWND window) {
    // Forgetting first keeps one entry per form, so watching a form again only moves it to its new
    // window; the state is written at once.
    Forget(form);
    watched_.emplace_back(&form, window);
    Write();
}

void StateProbe::Forget(forms::Form& form) {
    watched_.erase(std::remove_if(watched_.begin(), watched_.end(), [&](const auto& w) { return w.first == &form; }),
                   watched_.end());
}

void StateProbe::Box(const std::string* caption, const std::string* text) {
    // A caption/text pair records an open message box and the null pair clears it; either way the
    // file is rewritten at once.
    box_.Set(caption, text);
    Write();
}

void StateProbe::Write() {
    Json forms = Json::array();
    for (const auto& [form, window] : watched_) {
        RECT client{};
        // The client rectangle starts at 0,0, so its right and bottom are the width and height;
        // `origin` is the client's top-left corner on the screen.
        GetClientRect(window, &client);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        Json f{{"name", form->Name()},
               {"showing", form->Showing() && IsWindowVisible(window)},
               {"client", {client.right, client.bottom}},
               {"origin", {origin.x, origin.y}},
               {"caption", form->Caption()}};
        const Tips tips = TipsOf(window);
        if (!tips.showing.empty()) f["tip"] = tips.showing;
        Json components = Json::array();
        form->ForEach([&](forms::Component& c) {
            // ForEach visits the form itself as well; the form is described by the fields above,
            // not as a component.
            if (&c == form) return;
            Json j = window_state::Describe(c);
            if (HWND h = WindowOf(c)) {
                RECT r{};
                GetWindowRect(h, &r);
                j["screen"] = {r.left, r.top, r.right - r.left, r.bottom - r.top};
                POINT at{r.left, r.top};
                ScreenToClient(window, &at);
                // `screen` is the control's outer rectangle on the screen as x, y, width, height;
                // `bounds` is the same rectangle with its corner moved into the form's client
                // coordinates, e.g. a control at screen x 310 in a client whose origin is at x 300
                // gets x 10.
                j["bounds"] = {at.x, at.y, r.right - r.left, r.bottom - r.top};
                j["shown"] = IsWindowVisible(h) != 0;
                if (auto tip = tips.texts.find(h); tip != tips.texts.end()) j["tooltip"] = tip->second;
                // What the control shows, read back through the wide API.
                if (c.GetKind() == forms::Kind::Memo || c.GetKind() == forms::Kind::Label)
                    j["screenText"] = Utf8(ScreenWindowText(h));
                // A dropped-down list: where it is on the screen and how
                // high its entries are, for a person's click.
                if (c.GetKind() == forms::Kind::ComboBox && SendMessageW(h, CB_GETDROPPEDSTATE, 0, 0)) {
                    COMBOBOXINFO info{};
                    info.cbSize = sizeof info;
                    RECT list{};
                    if (GetComboBoxInfo(h, &info)) GetWindowRect(info.hwndList, &list);
                    // All zeros when GetComboBoxInfo fails.
                    j["list"] = {list.left, list.top, list.right - list.left, list.bottom - list.top};
                    j["itemHeight"] = static_cast<int>(SendMessageW(h, CB_GETITEMHEIGHT, 0, 0));
                }
                if (c.GetKind() == forms::Kind::Label) {
                    HDC dc = GetDC(h);
                    // The label's own font is selected so the measured extent follows what it
                    // draws; the previous object goes back in before the DC is released.
                    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)));
                    const std::wstring text = ScreenWindowText(h);
                    SIZE size{};
                    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
                    SelectObject(dc, old);
                    ReleaseDC(h, dc);
                    j["textSize"] = {size.cx, size.cy};
                }
            }
            if (c.GetKind() == forms::Kind::WebBrowser) j["browser"] = BrowserShown(c);
            components.push_back(j);
        });
        f["components"] = components;
        forms.push_back(f);
    }
    const std::string text = window_state::Text(forms, box_);
    // Unchanged state is not written again.
    if (text == last_) return;
    last_ = text;
    // The text goes to a side file that is then moved over the state file, so the state file is
    // only replaced by a fully written one.
    const std::string temp = path_ + ".tmp";
    if (FILE* out = std::fopen(temp.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
        MoveFileExA(temp.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
}

} // namespace torvane::platform::win32

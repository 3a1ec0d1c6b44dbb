// The window tests' view of the program (TORVANE_TEST_STATE): each showing
// form with its client size and every component's place on the screen,
// texts and state, and the message box that is open.
#include "platform/win32/desktop/win32_backend.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstdio>

namespace torvane::platform::win32 {

using Json = nlohmann::json;

std::unique_ptr<StateProbe> StateProbe::FromEnvironment() {
    const char* path = std::getenv("TORVANE_TEST_STATE");
    return path && *path ? std::make_unique<StateProbe>(path) : nullptr;
}

void StateProbe::Watch(forms::Form& form, HWND window) {
    Forget(form);
    watched_.emplace_back(&form, window);
    Write();
}

void StateProbe::Forget(forms::Form& form) {
    watched_.erase(std::remove_if(watched_.begin(), watched_.end(), [&](const auto& w) { return w.first == &form; }),
                   watched_.end());
}

void StateProbe::Box(const std::string* caption, const std::string* text) {
    box_.Set(caption, text);
    Write();
}

void StateProbe::Write() {
    Json forms = Json::array();
    for (const auto& [form, window] : watched_) {
        RECT client{};
        GetClientRect(window, &client);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        Json f{{"name", form->Name()},
               {"showing", form->Showing() && IsWindowVisible(window)},
               {"client", {client.right, client.bottom}},
               {"origin", {origin.x, origin.y}},
               {"caption", form->Caption()}};
        Json components = Json::array();
        form->ForEach([&](forms::Component& c) {
            if (&c == form) return;
            Json j = window_state::Describe(c);
            if (HWND h = WindowOf(c)) {
                RECT r{};
                GetWindowRect(h, &r);
                j["screen"] = {r.left, r.top, r.right - r.left, r.bottom - r.top};
                POINT at{r.left, r.top};
                ScreenToClient(window, &at);
                j["bounds"] = {at.x, at.y, r.right - r.left, r.bottom - r.top};
                j["shown"] = IsWindowVisible(h) != 0;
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
                    j["list"] = {list.left, list.top, list.right - list.left, list.bottom - list.top};
                    j["itemHeight"] = static_cast<int>(SendMessageW(h, CB_GETITEMHEIGHT, 0, 0));
                }
                if (c.GetKind() == forms::Kind::Label) {
                    HDC dc = GetDC(h);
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
    if (text == last_) return;
    last_ = text;
    const std::string temp = path_ + ".tmp";
    if (FILE* out = std::fopen(temp.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
        MoveFileExA(temp.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
}

} // namespace torvane::platform::win32

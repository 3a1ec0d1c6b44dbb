#pragma once
// The system's web browser control, placed in a window of ours: the smallest
// OLE container that lets it show pages in place (no menus, no toolbars, no
// saving). Where the system has no such control, Create gives null and the
// caller says so instead.
#include <memory>
#include <string>

#include <windows.h>

namespace torvane::platform::win32 {

class WebBrowserHost {
public:
    // The control made and shown in place, filling `window` (which it never
    // outlives); null when it cannot be made.
    static std::unique_ptr<WebBrowserHost> Create(HWND window);
    ~WebBrowserHost();
    WebBrowserHost(const WebBrowserHost&) = delete;
    WebBrowserHost& operator=(const WebBrowserHost&) = delete;

    // `url` in the ANSI code page; false when the control refuses it.
    bool Navigate(const std::string& url);
    // Back (step < 0) or forward in the control's own history; false where
    // it has no page there.
    bool Go(int step);
    // The address the control says it shows (ANSI code page), or empty.
    std::string LocationURL() const;
    // Follows the window's size.
    void Fit();
    // Gives a key meant for a window inside a hosted control to that control
    // first; true when it used the key.
    static bool TranslateKey(MSG& msg);

    struct Site;

private:
    WebBrowserHost() = default;
    Site* site_ = nullptr;
};

} // namespace torvane::platform::win32

// The embedded browser as a module of its own, loaded at the first navigation.
// WebKitGTK brings a hundred libraries with it; linked into the program they
// would be loaded, and searched at every symbol lookup, at each start-up, for
// a browser that most runs never open.
#include <wx/webview.h>

#include <algorithm>
#include <cstring>
#include <string>

#define TORVANE_EXPORT extern "C" __attribute__((visibility("default")))

TORVANE_EXPORT wxWindow* torvane_webview_create(wxWindow* parent, const char* url) {
    if (!wxWebView::IsBackendAvailable(wxWebViewBackendDefault)) return nullptr;
    return wxWebView::New(parent, wxID_ANY, wxString::FromUTF8(url), wxPoint(0, 0), parent->GetClientSize());
}

TORVANE_EXPORT void torvane_webview_load(wxWindow* view, const char* url) {
    static_cast<wxWebView*>(view)->LoadURL(wxString::FromUTF8(url));
}

// Back (step < 0) or forward in the view's own history, where it has a page.
TORVANE_EXPORT void torvane_webview_go(wxWindow* view, int step) {
    auto* web = static_cast<wxWebView*>(view);
    if (step < 0 && web->CanGoBack()) web->GoBack();
    if (step > 0 && web->CanGoForward()) web->GoForward();
}

// The address the view shows, which a link inside a page may have changed.
TORVANE_EXPORT void torvane_webview_url(wxWindow* view, char* out, unsigned long size) {
    if (size == 0) return;
    const std::string url = static_cast<wxWebView*>(view)->GetCurrentURL().utf8_string();
    const std::size_t n = std::min<std::size_t>(url.size(), size - 1);
    std::memcpy(out, url.data(), n);
    out[n] = '\0';
}

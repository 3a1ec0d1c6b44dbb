// The embedded browser as a module of its own, loaded at the first navigation.
// WebKitGTK brings a hundred libraries with it; linked into the program they
// would be loaded, and searched at every symbol lookup, at each start-up, for
// a browser that most runs never open.
#include <wx/webview.h>

#define TORVANE_EXPORT extern "C" __attribute__((visibility("default")))

TORVANE_EXPORT wxWindow* torvane_webview_create(wxWindow* parent, const char* url) {
    if (!wxWebView::IsBackendAvailable(wxWebViewBackendDefault)) return nullptr;
    return wxWebView::New(parent, wxID_ANY, wxString::FromUTF8(url), wxPoint(0, 0), parent->GetClientSize());
}

TORVANE_EXPORT void torvane_webview_load(wxWindow* view, const char* url) {
    static_cast<wxWebView*>(view)->LoadURL(wxString::FromUTF8(url));
}

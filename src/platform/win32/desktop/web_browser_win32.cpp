/*
 * Hosts the system's web browser control inside one of our windows as a minimal OLE container.
 * Create builds a Site, makes the control, hands it the site, activates it in place over the
 * window's client area and takes its IWebBrowser2 interface. Navigate, Go and LocationURL go
 * through that interface, while Fit resizes the control through its in-place object. Each
 * successfully created host sits in a shared list, so the static TranslateKey can pass key
 * messages to the control whose window holds the target. The destructor leaves that list, closes
 * the control and drops the host's reference to the site.
 */
#include "platform/win32/desktop/web_browser_win32.h"

#include <exdisp.h>
#include <ole2.h>
#include <oleauto.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace torvane::platform::win32 {

namespace {

std::wstring Wide(const std::string& ansi) {
    // The length is passed explicitly, so no terminator is counted; an empty input gives n 0 and
    // an empty result.
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), n);
    return wide;
}

std::string Ansi(const wchar_t* wide) {
    if (!wide) return {};
    // With -1 the count includes the terminator: L"ab" gives n 3, the buffer takes a, b and the
    // null, and the resize trims it to 2; n of 1 or less means an empty string or a failed
    // conversion.
    const int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string ansi(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi.data(), n, nullptr, nullptr);
    ansi.resize(static_cast<std::size_t>(n - 1));
    return ansi;
}

// OLE once per program, on the window thread; a failure leaves the control
// out rather than the program.
bool OleReady() {
    // A function-local static is initialised once, so OleInitialize runs only on the first call
    // and its result, failure included, is kept.
    static const bool ready = SUCCEEDED(OleInitialize(nullptr));
    return ready;
}

std::vector<WebBrowserHost*>& Hosts() {
    // The live hosts, for TranslateKey, which is static and has no host of its own.
    static std::vector<WebBrowserHost*> hosts;
    return hosts;
}

} // namespace

// The control's view of us: the client site, the in-place site and the
// frame are one object, since the control lives in one window and has no
// menus or tool space to negotiate.
struct WebBrowserHost::Site final : IOleClientSite, IOleInPlaceSite, IOleInPlaceFrame {
    explicit Site(HWND w) : window(w) {}

    HWND window;
    // Counted references to the control, set in Create and released in Close.
    IOleObject* object = nullptr;
    IWebBrowser2* browser = nullptr;
    // Starts at 1 for the reference the owning WebBrowserHost holds and releases in its
    // destructor; the object deletes itself when the count reaches 0.
    std::atomic<ULONG> refs{1};

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        // Each interface maps to the base subobject that carries it, since with three bases a
        // plain cast of `this` to IUnknown would be ambiguous; the caller gets a counted
        // reference.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite))
            *out = static_cast<IOleClientSite*>(this);
        else if (IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IOleInPlaceSite))
            *out = static_cast<IOleInPlaceSite*>(this);
        else if (IsEqualIID(iid, IID_IOleInPlaceUIWindow) || IsEqualIID(iid, IID_IOleInPlaceFrame))
            *out = static_cast<IOleInPlaceFrame*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --refs;
        if (left == 0) delete this;
        return left;
    }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetContainer(IOleContainer** out) override {
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow (for the in-place site and the frame alike)
    STDMETHODIMP GetWindow(HWND* out) override {
        if (!out) return E_POINTER;
        *out = window;
        return S_OK;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos, LPRECT clip,
                                  LPOLEINPLACEFRAMEINFO info) override {
        if (frame) {
            *frame = this;
            // The frame handed out is this object and the caller releases it, so it is counted.
            AddRef();
        }
        // No separate document window; position and clip are both the whole client area.
        if (doc) *doc = nullptr;
        if (pos) GetClientRect(window, pos);
        if (clip) GetClientRect(window, clip);
        if (info) {
            info->fMDIApp = FALSE;
            info->hwndFrame = window;
            info->haccel = nullptr;
            info->cAccelEntries = 0;
        }
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
    STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
    STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
    STDMETHODIMP OnPosRectChange(LPCRECT rect) override {
        IOleInPlaceObject* inPlace = nullptr;
        // The control is moved through its in-place object, with the new rectangle as both
        // position and clip; with no rect or no object nothing happens.
        if (rect && object && SUCCEEDED(object->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
            inPlace->SetObjectRects(rect, rect);
            inPlace->Release();
        }
        return S_OK;
    }

    // IOleInPlaceUIWindow, IOleInPlaceFrame: no tool space, no menus.
    STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
    STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return S_OK; }
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    STDMETHODIMP RemoveMenus(HMENU) override { return S_OK; }
    STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    void Close() {
        if (browser) {
            // The browser interface is stopped and released before the OLE object is closed and
            // loses its client site; both pointers are cleared, so a second Close does nothing.
            browser->Stop();
            browser->Release();
            browser = nullptr;
        }
        if (object) {
            object->Close(OLECLOSE_NOSAVE);
            object->SetClientSite(nullptr);
            object->Release();
            object = nullptr;
        }
    }
};

std::unique_ptr<WebBrowserHost> WebBrowserHost::Create(HWND window) {
    if (!window || !OleReady()) return nullptr;
    std::unique_ptr<WebBrowserHost> host(new WebBrowserHost);
    // From here on each early return drops `host`, whose destructor closes and releases whatever
    // the site has got so far.
    host->site_ = new Site(window);
    Site& site = *host->site_;
    if (FAILED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                reinterpret_cast<void**>(&site.object))))
        return nullptr;
    if (FAILED(site.object->SetClientSite(&site))) return nullptr;
    RECT rect;
    GetClientRect(window, &rect);
    // Activated in place over the window's client rectangle, with this site as the active site.
    if (FAILED(site.object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, window, &rect))) return nullptr;
    if (FAILED(site.object->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&site.browser)))) return nullptr;
    host->Fit();
    Hosts().push_back(host.get());
    return host;
}

WebBrowserHost::~WebBrowserHost() {
    // Removal does nothing for a host that Create gave up on, since it was never added.
    Hosts().erase(std::remove(Hosts().begin(), Hosts().end(), this), Hosts().end());
    if (!site_) return;
    site_->Close();
    site_->Release();
}

bool WebBrowserHost::Navigate(const std::string& url) {
    if (!site_->browser) return false;
    BSTR address = SysAllocString(Wide(url).c_str());
    if (!address) return false;
    // One empty VARIANT is passed for the flags, target frame, post data and headers.
    VARIANT none;
    VariantInit(&none);
    const HRESULT hr = site_->browser->Navigate(address, &none, &none, &none, &none);
    SysFreeString(address);
    return SUCCEEDED(hr);
}

bool WebBrowserHost::Go(int step) {
    if (!site_->browser) return false;
    // Any step of 0 or more goes forward: Go(0) and Go(1) both call GoForward.
    return SUCCEEDED(step < 0 ? site_->browser->GoBack() : site_->browser->GoForward());
}

std::string WebBrowserHost::LocationURL() const {
    BSTR address = nullptr;
    if (!site_->browser || FAILED(site_->browser->get_LocationURL(&address)) || !address) return {};
    std::string ansi = Ansi(address);
    SysFreeString(address);
    return ansi;
}

void WebBrowserHost::Fit() {
    RECT rect;
    GetClientRect(site_->window, &rect);
    site_->OnPosRectChange(&rect);
}

bool WebBrowserHost::TranslateKey(MSG& msg) {
    // Only keyboard messages are offered to a control.
    if (msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST) return false;
    for (WebBrowserHost* host : Hosts()) {
        Site& site = *host->site_;
        // The first host whose window contains the message's target window gets the key; S_OK from
        // the control's TranslateAccelerator means it used it.
        if (!site.browser || !IsChild(site.window, msg.hwnd)) continue;
        IOleInPlaceActiveObject* active = nullptr;
        if (FAILED(site.browser->QueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(&active))))
            return false;
        const bool used = active->TranslateAccelerator(&msg) == S_OK;
        active->Release();
        return used;
    }
    return false;
}

} // namespace torvane::platform::win32

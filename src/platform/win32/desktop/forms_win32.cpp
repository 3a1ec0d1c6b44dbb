// Native Win32 controls for the core's forms, at the layout's positions and
// sizes. The model stays the truth: each control is kept in step with its
// component through the peer, and what the person does comes back through
// the component's User* operations. Every form, panel and tab sheet is a
// window of one class of ours, which passes its children's notifications on.
#include "platform/win32/desktop/win32_backend.h"

#include <commctrl.h>

#include "platform/win32/desktop/web_browser_win32.h"

#include <algorithm>
#include <exception>

#include "platform/code_page.h"
#include "platform/resources.h"
#include "platform/shell.h"

namespace torvane::platform::win32 {

using forms::Change;
using forms::Colour;
using forms::Component;
using forms::Form;
using forms::Kind;

namespace {

constexpr const wchar_t* kContainerClass = L"TorvaneContainer";
constexpr UINT_PTR kProbeTimer = 1;
constexpr const char* kNoBrowserControl =
    "No web browser control on this system: INFO and BORD open the pages in your web browser.";

bool IsSystemColour(Colour c) { return (c & 0xFF000000u) != 0; }

COLORREF ToColorRef(Colour c) {
    if (c == forms::kBtnFace || IsSystemColour(c)) return GetSysColor(COLOR_BTNFACE);
    return static_cast<COLORREF>(c & 0xFFFFFFu);  // both keep red in the lowest byte
}

// Layouts are drawn for 96 DPI (the 100 % of every Windows); each window is
// scaled to the DPI of the monitor it is on, and again when it moves to one
// of another (the manifest makes the program per-monitor aware).
constexpr int kLayoutDpi = 96;

int SystemDpi() {
    HDC dc = GetDC(nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return dpi > 0 ? dpi : kLayoutDpi;
}

// The monitor's DPI for a window, where the system can tell (Windows 10
// from 1607); else the system's, which is also what older versions scale to.
int DpiOfWindow(HWND h) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow && h)
        if (const UINT dpi = getDpiForWindow(h); dpi > 0) return static_cast<int>(dpi);
    return SystemDpi();
}

// A length of the layout at `dpi`.
int Scaled(int length, int dpi) { return MulDiv(length, dpi, kLayoutDpi); }

int CALLBACK FoundFont(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

// The layout's face, else the first fallback the system has; heights are
// character heights in pixels at 96 DPI.
HFONT MakeFont(const forms::Font& spec, int dpi) {
    static std::map<std::string, HFONT> made;
    const std::string key =
        spec.name + "/" + std::to_string(spec.height) + (spec.bold ? "b" : "") + "@" + std::to_string(dpi);
    if (auto it = made.find(key); it != made.end()) return it->second;
    // Face names by their wide names: a Japanese face is found under any
    // code page.
    HDC dc = GetDC(nullptr);
    const std::wstring face = Utf16(spec.FaceToUse([dc](const std::string& name) {
        LOGFONTW probe{};
        probe.lfCharSet = DEFAULT_CHARSET;
        lstrcpynW(probe.lfFaceName, Utf16(name).c_str(), LF_FACESIZE);
        bool found = false;
        EnumFontFamiliesExW(dc, &probe, FoundFont, reinterpret_cast<LPARAM>(&found), 0);
        return found;
    }));
    ReleaseDC(nullptr, dc);
    LOGFONTW lf{};
    lf.lfHeight = -Scaled(spec.height, dpi);
    lf.lfWeight = spec.bold ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(lf.lfFaceName, face.empty() ? L"MS Shell Dlg" : face.c_str(), LF_FACESIZE);
    HFONT font = CreateFontIndirectW(&lf);
    made[key] = font;
    return font;
}

COLORREF BackgroundOf(const Component& c) { return ToColorRef(c.BackgroundColour()); }

HBRUSH BrushOf(COLORREF colour) {
    static std::map<COLORREF, HBRUSH> made;
    auto& brush = made[colour];
    if (!brush) brush = CreateSolidBrush(colour);
    return brush;
}

// What a control holds, in the core's bytes.
std::string WindowText(HWND h) { return CoreText(ScreenWindowText(h)); }

void SetText(HWND h, const std::string& text) { SetWindowTextW(h, ScreenText(text).c_str()); }

// A memo's lines as one text.
std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += "\r\n";
        text += lines[i];
    }
    return text;
}

std::string MaskShown(const Component& c) {
    std::string shown = c.Text();
    const std::string blank = c.Spec().mask.size() >= 2 ? c.Spec().mask.substr(c.Spec().mask.size() - 1) : "_";
    for (char& ch : shown)
        if (ch == ' ') ch = blank[0];
    return shown;
}

void AddItems(HWND combo, const Component& c) {
    for (const std::string& item : c.Items())
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ScreenText(item).c_str()));
}

// The font a component shows its text in at `dpi`.
HFONT FontOf(const Component& c, int dpi) {
    const forms::Font* font = c.EffectiveFont();
    if (font) return MakeFont(*font, dpi);
    if (dpi == SystemDpi()) return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    // The stock font is made for the system's DPI: the same face at this one.
    static std::map<int, HFONT> made;
    HFONT& scaled = made[dpi];
    if (!scaled) {
        LOGFONTW lf{};
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
        lf.lfHeight = MulDiv(lf.lfHeight, dpi, SystemDpi());
        scaled = CreateFontIndirectW(&lf);
    }
    return scaled;
}

// The DPI a control is drawn at: its top-level window's.
int DpiOf(HWND h);

// The size a label takes for its caption: a label never cuts its text, so
// where the face is wider or taller than the layout's, a one-line label
// grows, and an auto-sized one takes its text's size (one with room for
// several lines wraps inside its own size).
SIZE LabelSize(const Component& c, HFONT font, HWND parent) {
    const int dpi = DpiOf(parent);
    const int width = Scaled(c.Width(), dpi);
    const int height = Scaled(c.Height(), dpi);
    const std::wstring text = ScreenText(c.Caption());
    HDC dc = GetDC(parent);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.empty() ? L" " : text.c_str(), std::max(static_cast<int>(text.size()), 1), &size);
    SelectObject(dc, old);
    ReleaseDC(parent, dc);
    if (text.empty()) size.cx = 0;
    const bool wraps = c.Spec().wordWrap && !c.Spec().autoSize && height >= 2 * size.cy;
    if (wraps) return SIZE{width, height};
    return SIZE{c.Spec().autoSize ? std::max<LONG>(size.cx, 1) : std::max<LONG>(size.cx, width),
                std::max<LONG>(size.cy, height)};
}

// Sized again for a new caption, as at its making.
void FitLabel(const Component& c, HWND label) {
    const SIZE size = LabelSize(c, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)), GetParent(label));
    SetWindowPos(label, nullptr, 0, 0, std::max<LONG>(size.cx, 1), std::max<LONG>(size.cy, 1),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

struct Control;

// Everything the window procedures need to find their way back.
struct Registry {
    std::map<HWND, Control*> controls;
    std::map<UINT_PTR, Component*> timers;
    HWND timerWindow = nullptr;
    UINT_PTR nextTimer = 100;
    // The form whose control a person's click is being handled on, or null:
    // without a browser control, pages open in the system's browser only
    // when a button beside the browser asked for them, not when a click
    // elsewhere opens the browser's window.
    const Form* clickedForm = nullptr;
    FormsDriver* driver = nullptr;
    // The DPI each top-level window is drawn at.
    std::map<HWND, int> dpi;
    // Each top-level window's tooltip control, made for its first hint.
    std::map<HWND, HWND> tips;
};

Registry& Reg() {
    static Registry r;
    return r;
}

int DpiOf(HWND h) {
    HWND root = h ? GetAncestor(h, GA_ROOT) : nullptr;
    if (auto it = Reg().dpi.find(root); it != Reg().dpi.end()) return it->second;
    return root ? DpiOfWindow(root) : SystemDpi();
}

// A component's native control and its peer.
struct Control : forms::Peer {
    Component* c = nullptr;
    HWND hwnd = nullptr;
    HBITMAP picture = nullptr;
    bool updating = false;  // the peer itself is changing the control
    // WebBrowser: the system's control, made at the first page; when it
    // cannot be made, the place says so and pages open in the system's
    // browser instead.
    std::unique_ptr<WebBrowserHost> browser;
    bool browserMissing = false;

    ~Control() override {
        browser.reset();  // before its window goes
        if (hwnd) Reg().controls.erase(hwnd);
        if (picture) DeleteObject(picture);
    }

    void Changed(Component& comp, Change what) override {
        if (!hwnd) return;
        updating = true;
        switch (what) {
        case Change::Caption:
            SetText(hwnd, comp.Caption());
            if (comp.GetKind() == Kind::Label) FitLabel(comp, hwnd);
            InvalidateRect(hwnd, nullptr, TRUE);
            break;
        case Change::Text:
            if (comp.GetKind() == Kind::ComboBox) {
                SetText(hwnd, comp.Text());
            } else if (comp.GetKind() == Kind::MaskEdit) {
                SetText(hwnd, MaskShown(comp));
            } else if (comp.GetKind() != Kind::Memo) {
                SetText(hwnd, comp.Text());
            }
            break;
        case Change::Enabled:
            if (comp.GetKind() != Kind::Form) EnableWindow(hwnd, comp.Enabled());
            break;
        case Change::Visible:
            if (comp.GetKind() != Kind::Form && comp.GetKind() != Kind::TabSheet)
                ShowWindow(hwnd, comp.Visible() ? SW_SHOWNA : SW_HIDE);
            break;
        case Change::BackgroundColour: InvalidateRect(hwnd, nullptr, TRUE); break;
        case Change::Items:
            SendMessageW(hwnd, CB_RESETCONTENT, 0, 0);
            AddItems(hwnd, comp);
            SendMessageW(hwnd, CB_SETCURSEL, static_cast<WPARAM>(comp.ItemIndex()), 0);
            break;
        case Change::ItemIndex:
            SendMessageW(hwnd, CB_SETCURSEL, static_cast<WPARAM>(comp.ItemIndex()), 0);
            if (comp.ItemIndex() < 0 && comp.Spec().style != "dropDownList") SetText(hwnd, comp.Text());
            break;
        case Change::Checked: SendMessageW(hwnd, BM_SETCHECK, comp.Checked() ? BST_CHECKED : BST_UNCHECKED, 0); break;
        case Change::LineAdded: {
            const std::wstring line = (comp.Lines().size() > 1 ? L"\r\n" : L"") + ScreenText(comp.Lines().back());
            const LRESULT end = SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
            SendMessageW(hwnd, EM_SETSEL, static_cast<WPARAM>(end), end);
            SendMessageW(hwnd, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
            SendMessageW(hwnd, EM_SCROLLCARET, 0, 0);
            break;
        }
        case Change::LinesCleared: SetWindowTextW(hwnd, L""); break;
        case Change::ActivePage: ShowPage(comp); break;
        case Change::Navigate:
        case Change::GoBack:
        case Change::GoForward: ShowLocation(comp, what); break;
        }
        updating = false;
        if (Reg().driver && Reg().driver->Probe()) Reg().driver->Probe()->Write();
    }

    void ShowLocation(Component& comp, Change what) {
        if (comp.LocationURL().empty()) return;
        if (!browser && !browserMissing) {
            browser = WebBrowserHost::Create(hwnd);
            browserMissing = !browser;
            if (browserMissing) {
                SetText(hwnd, kNoBrowserControl);
                InvalidateRect(hwnd, nullptr, TRUE);
            }
        }
        if (browser) {
            // Back and forward are the control's own, whose history also
            // holds the pages reached by links; a control that keeps none
            // (Wine's without its HTML engine) goes by the addresses asked for.
            if (what == Change::Navigate || !browser->Go(what == Change::GoBack ? -1 : 1))
                browser->Navigate(comp.LocationURL());
        } else if (what == Change::Navigate && Reg().clickedForm == &comp.OwnerForm()) {
            // What the person asked to see opens in the system's browser.
            CurrentShell().Open(comp.LocationURL(), comp.LocationURL());
        }
    }

    void ShowPage(Component& pages) {
        TabCtrl_SetCurSel(hwnd, pages.ActivePageIndex());
        int i = 0;
        for (const auto& sheet : pages.Children()) {
            if (auto* peer = dynamic_cast<Control*>(sheet->GetPeer()); peer && peer->hwnd)
                ShowWindow(peer->hwnd, i == pages.ActivePageIndex() ? SW_SHOW : SW_HIDE);
            ++i;
        }
    }
};

// The person did something to a control: tell the model, unless the peer
// itself caused it. An error escaping is shown, never thrown through Windows.
template <class Act>
void User(Control* control, Act act) {
    if (!control || control->updating) return;
    try {
        act();
    } catch (const std::exception& e) {
        CurrentUi().ShowError(e.what());
    } catch (...) {
        CurrentUi().ShowError("");
    }
    if (Reg().driver && Reg().driver->Probe()) Reg().driver->Probe()->Write();
}

void Clicked(Control* control) {
    const Form* outer = Reg().clickedForm;
    Reg().clickedForm = &control->c->OwnerForm();
    User(control, [control] { control->c->UserClick(); });
    Reg().clickedForm = outer;
}

void OnCommand(HWND child, WORD code) {
    auto it = Reg().controls.find(child);
    if (it == Reg().controls.end()) return;
    Control* control = it->second;
    Component& c = *control->c;
    switch (c.GetKind()) {
    case Kind::Button:
    case Kind::BitBtn:
    case Kind::CheckBox:
        if (code == BN_CLICKED) Clicked(control);
        break;
    case Kind::Label:
        if (code == STN_CLICKED && IsWindowEnabled(child)) Clicked(control);
        break;
    case Kind::ComboBox:
        if (code == CBN_SELCHANGE) {
            const int index = static_cast<int>(SendMessageW(child, CB_GETCURSEL, 0, 0));
            User(control, [&c, index] { c.UserSelect(index); });
        } else if (code == CBN_EDITCHANGE) {
            const std::string text = WindowText(child);
            User(control, [&c, text] { c.UserEditText(text); });
        }
        break;
    case Kind::Edit:
    case Kind::Memo:
        if (code == EN_CHANGE && c.GetKind() == Kind::Edit) {
            const std::string text = WindowText(child);
            User(control, [&c, text] { c.UserEditText(text); });
        }
        break;
    case Kind::MaskEdit:
        if (code == EN_CHANGE) {
            std::string text = WindowText(child);
            for (char& ch : text)
                if (ch < '0' || ch > '9') ch = ' ';
            User(control, [&c, text] { c.UserEditText(text); });
            const std::string shown = MaskShown(c);
            if (shown != WindowText(child)) {
                control->updating = true;
                DWORD start = 0;
                SendMessageW(child, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
                SetText(child, shown);
                SendMessageW(child, EM_SETSEL, start, start);
                control->updating = false;
            }
        }
        break;
    default: break;
    }
}

void DrawBitBtn(const DRAWITEMSTRUCT& item, Control& control) {
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;
    RECT r = item.rcItem;
    DrawFrameControl(item.hDC, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
    const int shift = pressed ? 1 : 0;
    SIZE text{};
    const std::wstring caption = ScreenText(control.c->Caption());
    SelectObject(item.hDC, reinterpret_cast<HFONT>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0)));
    GetTextExtentPoint32W(item.hDC, caption.c_str(), static_cast<int>(caption.size()), &text);
    int pictureHeight = 0;
    BITMAP bm{};
    // The picture is pixel art: drawn twice as large from 192 DPI on, and so
    // on, never blurred by a fractional scale.
    const int times = std::max(1, DpiOf(item.hwndItem) / kLayoutDpi);
    if (control.picture && GetObjectA(control.picture, sizeof bm, &bm)) pictureHeight = bm.bmHeight * times;
    const int total = pictureHeight + (pictureHeight ? 2 : 0) + text.cy;
    int y = (r.bottom - r.top - total) / 2 + shift;
    if (control.picture) {
        HDC mem = CreateCompatibleDC(item.hDC);
        HGDIOBJ old = SelectObject(mem, control.picture);
        const int x = (r.right - r.left - bm.bmWidth * times) / 2 + shift;
        // The bottom-left pixel is the picture's transparent colour.
        TransparentBlt(item.hDC, x, y, bm.bmWidth * times, pictureHeight, mem, 0, 0, bm.bmWidth, bm.bmHeight,
                       GetPixel(mem, 0, bm.bmHeight - 1));
        SelectObject(mem, old);
        DeleteDC(mem);
        y += pictureHeight + 2;
    }
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    RECT textRect{r.left + shift, y, r.right + shift, y + text.cy};
    DrawTextW(item.hDC, caption.c_str(), static_cast<int>(caption.size()), &textRect, DT_CENTER | DT_SINGLELINE);
    if (item.itemState & ODS_FOCUS) {
        RECT focus = r;
        InflateRect(&focus, -3, -3);
        DrawFocusRect(item.hDC, &focus);
    }
}

// Panels draw their colour, a raised bevel and their caption centred.
void PaintPanel(HWND hwnd, Component& c) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, BrushOf(BackgroundOf(c)));
    if (c.GetKind() == Kind::Panel) {
        DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
        if (!c.Caption().empty()) {
            SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
            DrawTextW(dc, ScreenText(c.Caption()).c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
    }
    EndPaint(hwnd, &ps);
}

// A tab control's sheets fill its page area.
void PlaceSheets(Component& pages, HWND tabs) {
    RECT page;
    GetClientRect(tabs, &page);
    TabCtrl_AdjustRect(tabs, FALSE, &page);
    for (const auto& sheet : pages.Children())
        if (auto* s = dynamic_cast<Control*>(sheet->GetPeer()); s && s->hwnd)
            MoveWindow(s->hwnd, page.left, page.top, page.right - page.left, page.bottom - page.top, TRUE);
}

// Where a control goes in its parent at the parent's DPI: the layout's
// rectangle scaled, a label as large as its caption needs, a drop-down list
// with room for its list.
RECT LayoutRect(const Component& c, HWND parent, HFONT font) {
    const int dpi = DpiOf(parent);
    int width = Scaled(c.Width(), dpi);
    int height = Scaled(c.Height(), dpi);
    if (c.GetKind() == Kind::Label) {
        const SIZE size = LabelSize(c, font, parent);
        width = size.cx;
        height = size.cy;
    } else if (c.GetKind() == Kind::ComboBox) {
        height = Scaled(200, dpi);
    }
    const int left = Scaled(c.Left(), dpi);
    const int top = Scaled(c.Top(), dpi);
    return RECT{left, top, left + std::max(width, 1), top + std::max(height, 1)};
}

// Components aligned "top" or "client" follow their parent's size.
void PlaceAligned(Component& parent, HWND parentWindow) {
    RECT client;
    GetClientRect(parentWindow, &client);
    const int dpi = DpiOf(parentWindow);
    int top = 0;
    for (const auto& child : parent.Children()) {
        auto* peer = dynamic_cast<Control*>(child->GetPeer());
        if (!peer || !peer->hwnd) continue;
        if (child->Spec().align == "top") {
            MoveWindow(peer->hwnd, 0, top, client.right, Scaled(child->Height(), dpi), TRUE);
            top += Scaled(child->Height(), dpi);
        }
    }
    for (const auto& child : parent.Children()) {
        auto* peer = dynamic_cast<Control*>(child->GetPeer());
        if (!peer || !peer->hwnd || child->Spec().align != "client") continue;
        MoveWindow(peer->hwnd, 0, top, client.right, std::max<int>(client.bottom - top, 0), TRUE);
        if (child->GetKind() == Kind::PageControl) PlaceSheets(*child, peer->hwnd);
    }
}

// WM_DPICHANGED (Windows 8.1 on): the window has moved to a monitor of
// another DPI.
constexpr UINT kDpiChanged = 0x02E0;

// A form drawn again at `dpi`: fonts, controls and the window's size, which
// the system suggests.
void Rescale(Component& form, HWND window, int dpi, const RECT& suggested) {
    Reg().dpi[window] = dpi;
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(form, dpi)), FALSE);
    form.ForEach([dpi](Component& c) {
        auto* control = dynamic_cast<Control*>(c.GetPeer());
        if (!control || !control->hwnd || c.GetKind() == Kind::Form) return;
        HFONT font = FontOf(c, dpi);
        SendMessageW(control->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        if (c.GetKind() == Kind::TabSheet) return;  // placed by its tab control
        const RECT r = LayoutRect(c, GetParent(control->hwnd), font);
        MoveWindow(control->hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
        if (c.GetKind() == Kind::ComboBox && c.Spec().itemHeight > 0)
            SendMessageW(control->hwnd, CB_SETITEMHEIGHT, 0, Scaled(c.Spec().itemHeight, dpi));
        if (c.GetKind() == Kind::PageControl) PlaceSheets(c, control->hwnd);
        if (control->browser) control->browser->Fit();
    });
    SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // Aligned components last, over the places the layout gives them.
    form.ForEach([](Component& c) {
        auto* control = dynamic_cast<Control*>(c.GetPeer());
        const Kind kind = c.GetKind();
        if (control && control->hwnd && (kind == Kind::Form || kind == Kind::Panel || kind == Kind::TabSheet))
            PlaceAligned(c, control->hwnd);
    });
    InvalidateRect(window, nullptr, TRUE);
}

LRESULT CALLBACK ContainerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto self = Reg().controls.find(hwnd);
    Control* control = self == Reg().controls.end() ? nullptr : self->second;
    switch (msg) {
    case WM_COMMAND:
        if (lp != 0) OnCommand(reinterpret_cast<HWND>(lp), HIWORD(wp));
        return 0;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lp);
        auto it = Reg().controls.find(header->hwndFrom);
        if (header->code == TCN_SELCHANGE && it != Reg().controls.end()) {
            Control* tabs = it->second;
            const int page = TabCtrl_GetCurSel(header->hwndFrom);
            User(tabs, [tabs, page] {
                if (page != tabs->c->ActivePageIndex()) tabs->c->UserSelectTab(page);
            });
            tabs->ShowPage(*tabs->c);
        }
        return 0;
    }
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
        if (auto it = Reg().controls.find(item->hwndItem); it != Reg().controls.end()) DrawBitBtn(*item, *it->second);
        return TRUE;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN: {
        auto it = Reg().controls.find(reinterpret_cast<HWND>(lp));
        if (it == Reg().controls.end()) break;
        Component& c = *it->second->c;
        HDC dc = reinterpret_cast<HDC>(wp);
        const bool field = (c.GetKind() == Kind::Edit || c.GetKind() == Kind::MaskEdit || c.GetKind() == Kind::ComboBox) &&
                           !c.Spec().colour;
        if (field) break;
        const COLORREF back = c.Spec().colour && c.GetKind() != Kind::Label ? ToColorRef(c.GetColour()) : BackgroundOf(c);
        if (c.Spec().fontColour) SetTextColor(dc, ToColorRef(*c.Spec().fontColour));
        if (!IsWindowEnabled(it->first) && c.GetKind() == Kind::Label) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        SetBkColor(dc, back);
        return reinterpret_cast<LRESULT>(BrushOf(back));
    }
    case WM_ERASEBKGND: return 1;
    case WM_PAINT:
        if (control) {
            PaintPanel(hwnd, *control->c);
            return 0;
        }
        break;
    case WM_LBUTTONUP:
        // A panel that reacts to a click (the colour panel).
        if (control && control->c->GetKind() == Kind::Panel && control->c->Handles("OnClick") && IsWindowEnabled(hwnd))
            Clicked(control);
        return 0;
    case WM_SIZE:
        if (control) PlaceAligned(*control->c, hwnd);
        break;
    case WM_CLOSE:
        if (control && control->c->GetKind() == Kind::Form) {
            Form* form = static_cast<Form*>(control->c);
            User(control, [form] { form->Close(forms::ModalResult::Cancel); });
            return 0;
        }
        break;
    case WM_ACTIVATE:
        break;
    case kDpiChanged:
        if (control && control->c->GetKind() == Kind::Form) {
            Rescale(*control->c, hwnd, HIWORD(wp), *reinterpret_cast<const RECT*>(lp));
            return 0;
        }
        break;
    case WM_TIMER: {
        if (wp == kProbeTimer) {
            if (Reg().driver && Reg().driver->Probe()) Reg().driver->Probe()->Write();
            return 0;
        }
        auto it = Reg().timers.find(wp);
        if (it != Reg().timers.end()) {
            Component* timer = it->second;
            try {
                timer->TimerTick();
            } catch (...) {
            }
        }
        return 0;
    }
    default: break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void RegisterClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TAB_CLASSES | ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    WNDCLASSW wc{};
    wc.lpfnWndProc = ContainerProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
    wc.lpszClassName = kContainerClass;
    RegisterClassW(&wc);
    Reg().timerWindow = CreateWindowExW(0, kContainerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

// Timers tick on the hidden window while enabled.
struct TimerPeer : forms::Peer {
    Component* c;
    UINT_PTR id;
    explicit TimerPeer(Component& comp) : c(&comp), id(Reg().nextTimer++) {
        Reg().timers[id] = c;
        Apply();
    }
    ~TimerPeer() override {
        KillTimer(Reg().timerWindow, id);
        Reg().timers.erase(id);
    }
    void Apply() {
        if (c->Enabled() && c->Interval() > 0) SetTimer(Reg().timerWindow, id, static_cast<UINT>(c->Interval()), nullptr);
        else KillTimer(Reg().timerWindow, id);
    }
    void Changed(Component&, Change what) override {
        if (what == Change::Enabled) Apply();
    }
};

} // namespace

struct FormsDriver::FormWindow {
    Form* form = nullptr;
    HWND window = nullptr;
    bool isMain = false;
    bool modalDone = false;
};

namespace {

HWND MakeControl(Component& c, HWND parent);

// The layout's hint as the control's tooltip: the common controls' tooltip
// of its top-level window, which watches the control's mouse messages itself.
void AddTip(HWND control, const std::string& hint) {
    HWND root = GetAncestor(control, GA_ROOT);
    HWND& tip = Reg().tips[root];
    if (!tip) {
        tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, root, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
        if (!tip) return;
    }
    std::wstring text = ScreenText(hint);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = root;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = text.data();
    SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void MakeChildren(Component& parentComponent, HWND parent) {
    std::vector<std::pair<int, HWND>> tabStops;
    for (const auto& child : parentComponent.Children()) {
        HWND h = MakeControl(*child, parent);
        if (h && child->Spec().tabOrder >= 0) tabStops.emplace_back(child->Spec().tabOrder, h);
    }
    std::stable_sort(tabStops.begin(), tabStops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    HWND after = HWND_TOP;
    for (const auto& [order, h] : tabStops) {
        SetWindowPos(h, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = h;
    }
}

HWND MakeControl(Component& c, HWND parent) {
    const Kind kind = c.GetKind();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    DWORD style = WS_CHILD | (c.Visible() ? WS_VISIBLE : 0) | (c.Spec().tabOrder >= 0 ? WS_TABSTOP : 0);
    DWORD exStyle = 0;
    const wchar_t* cls = nullptr;
    std::string text = c.Caption();
    switch (kind) {
    case Kind::Timer:
        c.SetPeer(std::make_unique<TimerPeer>(c));
        return nullptr;
    case Kind::ColorDialog:
    case Kind::OpenDialog:
    case Kind::HttpClient:
    case Kind::Form:
    case Kind::TabSheet:
        return nullptr;
    case Kind::Panel:
        cls = kContainerClass;
        style |= WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
        break;
    case Kind::Label:
        cls = L"STATIC";
        style |= SS_NOTIFY | SS_LEFT | (c.Spec().wordWrap ? 0 : SS_LEFTNOWORDWRAP);
        break;
    case Kind::Button: cls = L"BUTTON"; style |= BS_PUSHBUTTON; break;
    case Kind::BitBtn: cls = L"BUTTON"; style |= BS_OWNERDRAW; break;
    case Kind::CheckBox: cls = L"BUTTON"; style |= BS_AUTOCHECKBOX; break;
    case Kind::ComboBox:
        cls = L"COMBOBOX";
        style |= WS_VSCROLL | (c.Spec().style == "dropDownList" ? CBS_DROPDOWNLIST : CBS_DROPDOWN | CBS_AUTOHSCROLL);
        text = c.Text();
        break;
    case Kind::Memo:
        cls = L"EDIT";
        style |= ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | (c.Spec().scrollBars ? WS_VSCROLL : 0) |
                 (c.Spec().wordWrap ? 0 : ES_AUTOHSCROLL) | (c.Spec().readOnly ? ES_READONLY : 0);
        exStyle = WS_EX_CLIENTEDGE;
        text = Lines(c.Lines());
        break;
    case Kind::Edit:
        cls = L"EDIT";
        style |= ES_AUTOHSCROLL | (c.Spec().readOnly ? ES_READONLY : 0);
        exStyle = WS_EX_CLIENTEDGE;
        text = c.Text();
        break;
    case Kind::MaskEdit:
        cls = L"EDIT";
        style |= ES_AUTOHSCROLL | (c.Spec().readOnly ? ES_READONLY : 0);
        exStyle = WS_EX_CLIENTEDGE;
        text = MaskShown(c);
        break;
    case Kind::PageControl:
        cls = WC_TABCONTROLW;
        style |= WS_CLIPSIBLINGS;
        break;
    case Kind::WebBrowser:
        // The control itself comes with the first page (it is not needed
        // before the settings window opens); this window holds it, or says
        // that there is none.
        cls = L"STATIC";
        style |= SS_LEFT | WS_CLIPCHILDREN;
        break;
    }
    const int dpi = DpiOf(parent);
    HFONT hfont = FontOf(c, dpi);
    const RECT r = LayoutRect(c, parent, hfont);
    HWND h = CreateWindowExW(exStyle, cls, ScreenText(text).c_str(), style, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, parent, nullptr, instance, nullptr);
    if (!h) return nullptr;
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(hfont), FALSE);
    auto peer = std::make_unique<Control>();
    Control* control = peer.get();
    control->c = &c;
    control->hwnd = h;
    Reg().controls[h] = control;
    c.SetPeer(std::move(peer));

    switch (kind) {
    case Kind::BitBtn:
        if (!c.Spec().picture.empty())
            control->picture = static_cast<HBITMAP>(LoadImageA(nullptr, resources::Path(c.Spec().picture).c_str(),
                                                               IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
        break;
    case Kind::CheckBox: SendMessageW(h, BM_SETCHECK, c.Checked() ? BST_CHECKED : BST_UNCHECKED, 0); break;
    case Kind::ComboBox:
        AddItems(h, c);
        SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(c.ItemIndex()), 0);
        if (c.Spec().itemHeight > 0) SendMessageW(h, CB_SETITEMHEIGHT, 0, Scaled(c.Spec().itemHeight, dpi));
        break;
    case Kind::Edit:
    case Kind::MaskEdit:
        if (c.Spec().maxLength > 0) SendMessageW(h, EM_SETLIMITTEXT, static_cast<WPARAM>(c.Spec().maxLength), 0);
        break;
    case Kind::PageControl: {
        RECT page{0, 0, r.right - r.left, r.bottom - r.top};
        int index = 0;
        for (const auto& sheet : c.Children()) {
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            std::wstring caption = ScreenText(sheet->Caption());
            item.pszText = caption.data();
            SendMessageW(h, TCM_INSERTITEMW, static_cast<WPARAM>(index++), reinterpret_cast<LPARAM>(&item));
        }
        TabCtrl_AdjustRect(h, FALSE, &page);
        for (const auto& sheet : c.Children()) {
            HWND sh = CreateWindowExW(WS_EX_CONTROLPARENT, kContainerClass, L"", WS_CHILD | WS_CLIPCHILDREN, page.left,
                                      page.top, page.right - page.left, page.bottom - page.top, h, nullptr, instance,
                                      nullptr);
            SendMessageW(sh, WM_SETFONT, reinterpret_cast<WPARAM>(hfont), FALSE);
            auto sheetPeer = std::make_unique<Control>();
            sheetPeer->c = sheet.get();
            sheetPeer->hwnd = sh;
            Reg().controls[sh] = sheetPeer.get();
            sheet->SetPeer(std::move(sheetPeer));
            MakeChildren(*sheet, sh);
        }
        control->ShowPage(c);
        break;
    }
    default: break;
    }
    if (kind == Kind::Panel) MakeChildren(c, h);
    if (!c.Enabled()) EnableWindow(h, FALSE);
    if (!c.Spec().hint.empty()) AddTip(h, c.Spec().hint);
    return h;
}

// A form's window rectangle at `dpi`: the layout's place and size, or the
// frame around its client size.
RECT FrameRect(const Form& form, DWORD style, DWORD exStyle, int dpi) {
    const auto& spec = form.Spec();
    int width = Scaled(spec.width, dpi);
    int height = Scaled(spec.height, dpi);
    if (spec.clientWidth > 0 && spec.clientHeight > 0) {
        RECT r{0, 0, Scaled(spec.clientWidth, dpi), Scaled(spec.clientHeight, dpi)};
        // The frame's own sizes at that DPI where the system can say (Windows
        // 10 from 1607), else the system's.
        using AdjustForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
        static const auto adjustForDpi = reinterpret_cast<AdjustForDpiFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
        if (!adjustForDpi || !adjustForDpi(&r, style, FALSE, exStyle, static_cast<UINT>(dpi)))
            AdjustWindowRectEx(&r, style, FALSE, exStyle);
        width = r.right - r.left;
        height = r.bottom - r.top;
    }
    const int left = Scaled(spec.left, dpi);
    const int top = Scaled(spec.top, dpi);
    return RECT{left, top, left + width, top + height};
}

} // namespace

std::wstring Utf16(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::wstring ScreenText(const std::string& bytes) {
    const auto size = static_cast<int>(bytes.size());
    // UTF-8 where the system's code page could not hold a text (SystemText
    // leaves it so); the code page's own bytes are seldom valid UTF-8.
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0) > 0 || bytes.empty())
        return Utf16(bytes);
    const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), n);
    return wide;
}

namespace {
std::string Narrow(UINT codePage, const std::wstring& text) {
    const auto size = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
    if (n > 0) WideCharToMultiByte(codePage, 0, text.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}
} // namespace

std::string CoreText(const std::wstring& text) { return Narrow(CP_ACP, text); }

std::string Utf8(const std::wstring& text) { return Narrow(CP_UTF8, text); }

std::wstring ScreenWindowText(HWND h) {
    const int n = GetWindowTextLengthW(h);
    std::wstring text(static_cast<std::size_t>(std::max(n, 0)) + 1, L'\0');
    const int got = GetWindowTextW(h, text.data(), n + 1);
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
    return text;
}

HWND WindowOf(const Component& component) {
    auto* control = dynamic_cast<Control*>(component.GetPeer());
    return control ? control->hwnd : nullptr;
}

std::string BrowserShown(const Component& component) {
    auto* control = dynamic_cast<Control*>(component.GetPeer());
    if (!control || component.GetKind() != Kind::WebBrowser) return {};
    if (control->browser) return "control " + control->browser->LocationURL();
    return control->browserMissing ? "label" : "";
}

FormsDriver::FormsDriver() : probe_(StateProbe::FromEnvironment()) {
    RegisterClasses();
    Reg().driver = this;
    if (probe_) SetTimer(Reg().timerWindow, kProbeTimer, 100, nullptr);
}

FormsDriver::~FormsDriver() {
    if (probe_) KillTimer(Reg().timerWindow, kProbeTimer);
    Reg().driver = nullptr;
}

void FormsDriver::Realize(Form& form) {
    auto fw = std::make_unique<FormWindow>();
    fw->form = &form;
    fw->isMain = shown_.Made(form);
    const auto& spec = form.Spec();
    const bool sizeable = spec.border == "sizeable";
    const DWORD style = WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU |
                        (sizeable ? (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX) : (fw->isMain ? WS_MINIMIZEBOX : 0));
    const DWORD exStyle = WS_EX_CONTROLPARENT | (fw->isMain ? WS_EX_APPWINDOW : WS_EX_DLGMODALFRAME);
    HWND owner = fw->isMain ? nullptr : windows_.at(shown_.Main())->window;
    int dpi = SystemDpi();
    RECT frame = FrameRect(form, style, exStyle, dpi);
    HWND h = CreateWindowExW(exStyle, kContainerClass, ScreenText(form.Caption()).c_str(), style, frame.left,
                             frame.top, frame.right - frame.left, frame.bottom - frame.top, owner, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    fw->window = h;
    // Made on a monitor of another DPI than the system's: sized for that one.
    if (const int monitorDpi = DpiOfWindow(h); monitorDpi != dpi) {
        dpi = monitorDpi;
        frame = FrameRect(form, style, exStyle, dpi);
        SetWindowPos(h, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    Reg().dpi[h] = dpi;
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(form, dpi)), FALSE);
    auto peer = std::make_unique<Control>();
    peer->c = &form;
    peer->hwnd = h;
    Reg().controls[h] = peer.get();
    form.SetPeer(std::move(peer));
    MakeChildren(form, h);
    PlaceAligned(form, h);
    windows_[&form] = std::move(fw);
}

void FormsDriver::Unrealize(Form& form) {
    const auto it = windows_.find(&form);
    if (it == windows_.end()) return;
    FormWindow& fw = *it->second;
    fw.modalDone = true;
    form.ForEach([](Component& c) {
        if (c.GetKind() == Kind::Timer) c.SetPeer(nullptr);
    });
    // Peers first: the window's controls go with the window.
    form.ForEach([](Component& c) { c.SetPeer(nullptr); });
    if (fw.window) {
        Reg().dpi.erase(fw.window);
        Reg().tips.erase(fw.window);  // owned by the window, and destroyed with it
        DestroyWindow(fw.window);
    }
    shown_.Gone(form);
    if (probe_) probe_->Forget(form);
    windows_.erase(it);
}

void FormsDriver::Show(Form& form) {
    const auto it = windows_.find(&form);
    if (it == windows_.end()) return;
    shown_.Showing(form);
    ShowWindow(it->second->window, SW_SHOW);
    SetForegroundWindow(it->second->window);
    UpdateWindow(it->second->window);
    if (probe_) probe_->Watch(form, it->second->window);
}

void FormsDriver::RunModal(Form& form) {
    const auto it = windows_.find(&form);
    if (it == windows_.end()) {
        form.Close(forms::ModalResult::Cancel);
        return;
    }
    FormWindow& fw = *it->second;
    fw.modalDone = false;
    Form* main = shown_.Main();
    HWND owner = main && main != &form ? windows_.at(main)->window : nullptr;
    shown_.OnTop(form);
    if (owner) EnableWindow(owner, FALSE);
    ShowWindow(fw.window, SW_SHOW);
    SetForegroundWindow(fw.window);
    if (probe_) probe_->Watch(form, fw.window);
    MSG msg;
    while (!fw.modalDone && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (PreTranslate(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (msg.message == WM_QUIT && !fw.modalDone) PostQuitMessage(static_cast<int>(msg.wParam));
    if (owner) EnableWindow(owner, TRUE);
    const auto again = windows_.find(&form);
    if (again != windows_.end()) ShowWindow(again->second->window, SW_HIDE);
    if (owner) SetForegroundWindow(owner);
    shown_.Hidden(form);
    if (form.Showing()) form.Close(forms::ModalResult::Cancel);
    if (probe_) probe_->Write();
    shown_.ReportReactivation();
}

void FormsDriver::EndModal(Form& form) {
    const auto it = windows_.find(&form);
    if (it != windows_.end()) it->second->modalDone = true;
}

void FormsDriver::Hide(Form& form) {
    const auto it = windows_.find(&form);
    if (it == windows_.end()) return;
    ShowWindow(it->second->window, SW_HIDE);
    shown_.Hidden(form);
    if (probe_) probe_->Write();
    if (&form == shown_.Main() && onMainClosed) onMainClosed();
}

HWND FormsDriver::ActiveWindow() const {
    const auto it = windows_.find(shown_.Innermost());
    return it == windows_.end() ? nullptr : it->second->window;
}

bool FormsDriver::PreTranslate(MSG& msg) {
    HWND active = ActiveWindow();
    if (!active) return false;
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE && shown_.Innermost() != shown_.Main()) {
        Form* form = shown_.Innermost();
        User(dynamic_cast<Control*>(form->GetPeer()), [form] { form->Close(forms::ModalResult::Cancel); });
        return true;
    }
    // Keys inside a page are the page's (its links, fields and copying).
    if (WebBrowserHost::TranslateKey(msg)) return true;
    // Tab between controls and the buttons' keys, as in a dialog box.
    return IsDialogMessageW(active, &msg) != 0;
}

} // namespace torvane::platform::win32

// Native windows for the core's forms. Every component becomes a wx control
// at the layout's exact position and size (the controls' own best sizes
// differ from the layout's, so sizes are always set); the model stays the
// truth, each control is kept in step with it through its peer, and what the
// person does comes back through the component's User* operations.
#include <wx/wx.h>

#include <wx/bmpbndl.h>
#include <wx/evtloop.h>
#include <wx/notebook.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/linux/modules_internal.h"
#include "platform/resources.h"
#include "platform/wx/state_probe.h"
#include "platform/wx/wx_backend.h"

namespace torvane::platform::wx {

using forms::Change;
using forms::Colour;
using forms::Component;
using forms::Form;
using forms::Kind;

namespace {

// --- text, fonts, colours ------------------------------------------------

bool IsSystemColour(Colour c) { return (c & 0xFF000000u) != 0; }

wxColour ToWxColour(Colour c) {
    if (c == forms::kBtnFace || IsSystemColour(c)) return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    return wxColour(static_cast<unsigned char>(c & 0xFF), static_cast<unsigned char>((c >> 8) & 0xFF),
                    static_cast<unsigned char>((c >> 16) & 0xFF));
}

// The layout's face if this system has it, else the first fallback it has;
// pixel heights are character heights, as the layouts were drawn at 96 dpi.
wxFont MakeFont(const forms::Font& spec) {
    static std::map<std::string, wxFont> made;
    const std::string key = spec.name + "/" + std::to_string(spec.height) + (spec.bold ? "b" : "");
    if (auto it = made.find(key); it != made.end()) return it->second;

    const std::string face = spec.FaceToUse([](const std::string& name) { return gtk::HasFontFamily(name); });
    wxFontInfo info(spec.height * 72.0 / gtk::FontResolution());
    info.Family(wxFONTFAMILY_SWISS);
    if (!face.empty()) info.FaceName(ToWx(face));
    if (spec.bold) info.Bold();
    wxFont font(info);
    made[key] = font;
    return font;
}

wxColour BackgroundOf(const Component& c) { return ToWxColour(c.BackgroundColour()); }

// --- custom controls -----------------------------------------------------

// A label: text drawn on its parent's colour; it reacts to clicks, which a
// GTK label cannot, and greys out when disabled. It never cuts its text:
// where the face is taller or wider than the layout's, it grows to fit.
class LabelWindow : public wxWindow {
public:
    LabelWindow(wxWindow* parent, Component& c)
        : wxWindow(parent, wxID_ANY, wxPoint(c.Left(), c.Top()), wxSize(std::max(c.Width(), 1), std::max(c.Height(), 1)),
                   wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE),
          c_(c) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, &LabelWindow::OnPaint, this);
    }
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }

    void Fit() {
        int w = 0, h = 0;
        GetTextExtent(Text().empty() ? wxString(" ") : Text(), &w, &h);
        if (Text().empty()) w = 0;
        // A label with room for several lines wraps its text inside its own
        // size; a one-line label grows instead.
        wraps_ = c_.Spec().wordWrap && !c_.Spec().autoSize && c_.Height() >= 2 * h;
        if (wraps_) return;
        const int width = c_.Spec().autoSize ? w : std::max(c_.Width(), static_cast<int>(w));
        const int height = c_.Spec().autoSize ? h : std::max(c_.Height(), static_cast<int>(h));
        SetSize(std::max(width, 1), std::max(height, 1));
    }

private:
    wxString Text() const { return wxControl::RemoveMnemonics(ToWx(c_.Caption())); }

    void OnPaint(wxPaintEvent&) {
        wxPaintDC dc(this);
        dc.SetBackground(wxBrush(BackgroundOf(c_)));
        dc.Clear();
        dc.SetFont(GetFont());
        dc.SetTextForeground(IsEnabled() ? GetForegroundColour() : wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
        wxString text = Text();
        if (wraps_) text = Wrap(dc, text, GetClientSize().x);
        dc.DrawText(text, 0, 0);
    }

    static wxString Wrap(wxDC& dc, const wxString& text, int width) {
        wxString out, line;
        wxString word;
        auto flushWord = [&] {
            const wxString candidate = line.empty() ? word : line + " " + word;
            if (!line.empty() && dc.GetTextExtent(candidate).x > width) {
                out += line + "\n";
                line = word;
            } else {
                line = candidate;
            }
            word.clear();
        };
        for (wxUniChar ch : text) {
            if (ch == ' ') flushWord();
            else if (ch == '\n') {
                flushWord();
                out += line + "\n";
                line.clear();
            } else word += ch;
        }
        flushWord();
        return out + line;
    }

    Component& c_;
    bool wraps_ = false;
};

// A panel: its colour, a raised one-pixel bevel, and its caption centred.
class PanelWindow : public wxPanel {
public:
    PanelWindow(wxWindow* parent, Component& c)
        : wxPanel(parent, wxID_ANY, wxPoint(c.Left(), c.Top()), wxSize(c.Width(), c.Height()),
                  wxBORDER_NONE | wxTAB_TRAVERSAL | wxFULL_REPAINT_ON_RESIZE),
          c_(c) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, &PanelWindow::OnPaint, this);
    }

private:
    void OnPaint(wxPaintEvent&) {
        wxPaintDC dc(this);
        const wxSize size = GetClientSize();
        dc.SetBackground(wxBrush(BackgroundOf(c_)));
        dc.Clear();
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT)));
        dc.DrawLine(0, 0, size.x - 1, 0);
        dc.DrawLine(0, 0, 0, size.y - 1);
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
        dc.DrawLine(size.x - 1, 0, size.x - 1, size.y);
        dc.DrawLine(0, size.y - 1, size.x, size.y - 1);
        if (!c_.Caption().empty()) {
            dc.SetFont(GetFont());
            dc.SetTextForeground(IsEnabled() ? GetForegroundColour()
                                             : wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
            const wxString text = wxControl::RemoveMnemonics(ToWx(c_.Caption()));
            const wxSize extent = dc.GetTextExtent(text);
            dc.DrawText(text, (size.x - extent.x) / 2, (size.y - extent.y) / 2);
        }
    }

    Component& c_;
};

// A masked field ("9999;1;_"): one character per mask position; digits
// overwrite, Backspace and Delete remove a character and pull the rest left,
// an unfilled position shows the mask's blank character. The model holds
// blanks as spaces.
class MaskEditWindow : public wxTextCtrl {
public:
    MaskEditWindow(wxWindow* parent, Component& c, std::function<void(const std::string&)> changed)
        : wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxPoint(c.Left(), c.Top()), wxSize(c.Width(), c.Height()),
                     c.Spec().readOnly ? wxTE_READONLY : 0),
          c_(c),
          changed_(std::move(changed)) {
        const std::string& mask = c.Spec().mask;
        edit_ = mask.substr(0, mask.find(';'));
        const auto last = mask.rfind(';');
        blank_ = last != std::string::npos && last + 1 < mask.size() ? mask[last + 1] : '_';
        Show(c.Text());
        // Backspace and Delete are taken when the key goes down: GTK's entry
        // acts on them before a character event would come.
        Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
            const int key = e.GetKeyCode();
            if (key == WXK_BACK || key == WXK_DELETE || key == WXK_NUMPAD_DELETE) OnChar(e);
            else e.Skip();
        });
        Bind(wxEVT_CHAR, &MaskEditWindow::OnChar, this);
        Bind(wxEVT_TEXT, &MaskEditWindow::OnText, this);
    }

    // Shows the model's text.
    void Show(const std::string& modelText) {
        updating_ = true;
        ChangeValue(ToWx(Shown(modelText)));
        updating_ = false;
    }
    using wxTextCtrl::Show;

private:
    bool Editable(long i) const {
        return i >= 0 && i < static_cast<long>(edit_.size()) && (edit_[i] == '9' || edit_[i] == '0');
    }
    std::string Shown(const std::string& modelText) const {
        std::string s = forms::MaskText(c_.Spec().mask, modelText);
        for (std::size_t i = 0; i < s.size(); ++i)
            if (Editable(static_cast<long>(i)) && s[i] == ' ') s[i] = blank_;
        return s;
    }
    std::string Current() const { return FromWx(GetValue()); }

    void Put(std::string text, long caret) {
        Show(text);
        SetInsertionPoint(std::clamp(caret, 0L, static_cast<long>(edit_.size())));
        changed_(Current());
    }

    void OnChar(wxKeyEvent& e) {
        if (c_.Spec().readOnly) return e.Skip();
        const int key = e.GetKeyCode();
        long from = 0, to = 0;
        GetSelection(&from, &to);
        std::string text = Current();
        text.resize(edit_.size(), blank_);
        // Removes the characters of the editable positions in [a, b); the
        // following ones move left and the freed positions end blank, as in
        // a Windows masked field.
        auto removeRange = [&](long a, long b) {
            std::vector<long> positions;
            for (long i = a; i < static_cast<long>(edit_.size()); ++i)
                if (Editable(i)) positions.push_back(i);
            std::string kept;
            for (long i : positions)
                if (i >= b) kept += text[static_cast<std::size_t>(i)];
            for (std::size_t k = 0; k < positions.size(); ++k)
                text[static_cast<std::size_t>(positions[k])] = k < kept.size() ? kept[k] : blank_;
        };
        if (key >= '0' && key <= '9' && !e.HasModifiers()) {
            if (from != to) removeRange(from, to);
            long i = from;
            while (i < static_cast<long>(edit_.size()) && !Editable(i)) ++i;
            if (i >= static_cast<long>(edit_.size())) return wxBell();
            text[static_cast<std::size_t>(i)] = static_cast<char>(key);
            return Put(text, i + 1);
        }
        if (key == WXK_BACK) {
            if (from != to) return Put((removeRange(from, to), text), from);
            long i = from - 1;
            while (i >= 0 && !Editable(i)) --i;
            if (i < 0) return;
            removeRange(i, i + 1);
            return Put(text, i);
        }
        if (key == WXK_DELETE || key == WXK_NUMPAD_DELETE) {
            removeRange(from, from != to ? to : from + 1);
            return Put(text, from);
        }
        if (key >= 32 && key < WXK_START && !e.ControlDown()) return wxBell();
        e.Skip();  // moving, Tab, copy and paste
    }

    // Text that arrived another way (paste, drag and drop): each position
    // keeps a digit or becomes blank.
    void OnText(wxCommandEvent&) {
        if (updating_) return;
        const long caret = GetInsertionPoint();
        std::string text = Current();
        for (char& ch : text)
            if (ch == blank_) ch = ' ';
        Put(forms::MaskText(c_.Spec().mask, text), caret);
    }

    Component& c_;
    std::function<void(const std::string&)> changed_;
    std::string edit_;
    char blank_ = '_';
    bool updating_ = false;
};

// The embedded browser's module (webview/webview_plugin.cpp), loaded at the
// first navigation.
class WebModule {
public:
    static WebModule& Get() {
        static WebModule module;
        return module;
    }
    wxWindow* Create(wxWindow* parent, const std::string& url) const {
        return create_ ? create_(parent, url.c_str()) : nullptr;
    }
    void Load(wxWindow* view, const std::string& url) const {
        if (load_) load_(view, url.c_str());
    }
    void Go(wxWindow* view, int step) const {
        if (go_) go_(view, step);
    }
    std::string Url(wxWindow* view) const {
        char url[4096] = "";
        if (url_) url_(view, url, sizeof url);
        return url;
    }

private:
    WebModule() : handle_(platform::linux_modules::Load("torvane-webview.so", TORVANE_WEBVIEW_BUILT)) {
        if (!handle_) return;
        create_ = reinterpret_cast<CreateFn>(dlsym(handle_, "torvane_webview_create"));
        load_ = reinterpret_cast<LoadFn>(dlsym(handle_, "torvane_webview_load"));
        go_ = reinterpret_cast<GoFn>(dlsym(handle_, "torvane_webview_go"));
        url_ = reinterpret_cast<UrlFn>(dlsym(handle_, "torvane_webview_url"));
    }
    using CreateFn = wxWindow* (*)(wxWindow*, const char*);
    using LoadFn = void (*)(wxWindow*, const char*);
    using GoFn = void (*)(wxWindow*, int);
    using UrlFn = void (*)(wxWindow*, char*, unsigned long);
    void* handle_ = nullptr;  // kept for the life of the program
    CreateFn create_ = nullptr;
    LoadFn load_ = nullptr;
    GoFn go_ = nullptr;
    UrlFn url_ = nullptr;
};

// The embedded browser is made at its first navigation: WebKit takes longer
// to start than the rest of the program together, and the window that holds
// it may never be opened.
//
// The view takes only the part of the browser's place that its window shows:
// WebKitGTK draws a view that reaches past the bottom of its window with a
// blank band at its top, as high as the part out of sight (a settings window
// made smaller than its layout).
class WebHolder : public wxPanel {
public:
    WebHolder(wxWindow* parent, Component& c)
        : wxPanel(parent, wxID_ANY, wxPoint(c.Left(), c.Top()), wxSize(c.Width(), c.Height()), wxBORDER_NONE) {
        Bind(wxEVT_SIZE, &WebHolder::Resized, this);
        parent->Bind(wxEVT_SIZE, &WebHolder::Resized, this);
    }
    void Load(const std::string& url) {
        if (!view_) {
            view_ = WebModule::Get().Create(this, url);
            FitView();
        } else {
            WebModule::Get().Load(view_, url);
        }
    }
    void Go(int step) {
        if (view_) WebModule::Get().Go(view_, step);
    }
    std::string Url() const { return view_ ? WebModule::Get().Url(view_) : std::string(); }

private:
    void Resized(wxSizeEvent& e) {
        FitView();
        e.Skip();
    }
    void FitView() {
        if (!view_) return;
        wxSize size = GetClientSize();
        const wxSize room = GetParent()->GetClientSize();
        size.x = std::max(1, std::min(size.x, room.x - GetPosition().x));
        size.y = std::max(1, std::min(size.y, room.y - GetPosition().y));
        view_->SetSize(wxRect(wxPoint(0, 0), size));
    }

    wxWindow* view_ = nullptr;
};

// --- peers ---------------------------------------------------------------

class TimerPeer : public forms::Peer, public wxTimer {
public:
    TimerPeer(Component& c, std::shared_ptr<bool> alive) : c_(c), alive_(std::move(alive)) { Apply(); }
    ~TimerPeer() override { Stop(); }
    void Changed(Component&, Change what) override {
        if (what == Change::Enabled) Apply();
    }
    void Notify() override {
        if (*alive_) c_.TimerTick();
    }

private:
    void Apply() {
        if (c_.Enabled() && c_.Interval() > 0) Start(c_.Interval());
        else Stop();
    }
    Component& c_;
    std::shared_ptr<bool> alive_;
};

// One native control and the component it shows.
class ControlPeer : public forms::Peer {
public:
    ControlPeer(wxWindow* window, StateProbe* probe) : window_(window), probe_(probe) {}

    void Changed(Component& c, Change what) override {
        Guard guard(updating);
        if (probe_) probe_->Dirty();
        switch (what) {
        case Change::Caption: SetCaption(c); break;
        case Change::Text: SetText(c); break;
        case Change::Enabled:
            window_->Enable(c.Enabled());
            window_->Refresh();
            break;
        case Change::Visible:
            // A form is shown and hidden by the driver, modally or not.
            if (c.GetKind() != Kind::Form) window_->Show(c.Visible());
            break;
        case Change::BackgroundColour:
            window_->SetBackgroundColour(ToWxColour(c.GetColour()));
            window_->Refresh();
            break;
        case Change::Items: SetItems(c); break;
        case Change::ItemIndex: SetItemIndex(c); break;
        case Change::Checked:
            if (auto* box = dynamic_cast<wxCheckBox*>(window_)) box->SetValue(c.Checked());
            break;
        case Change::LineAdded: AddLine(c); break;
        case Change::LinesCleared:
            if (auto* text = dynamic_cast<wxTextCtrl*>(window_)) text->Clear();
            break;
        case Change::ActivePage:
            if (auto* book = dynamic_cast<wxNotebook*>(window_)) book->ChangeSelection(static_cast<size_t>(c.ActivePageIndex()));
            break;
        case Change::Navigate:
            if (auto* web = dynamic_cast<WebHolder*>(window_)) web->Load(c.LocationURL());
            break;
        case Change::GoBack:
        case Change::GoForward:
            if (auto* web = dynamic_cast<WebHolder*>(window_)) web->Go(what == Change::GoBack ? -1 : 1);
            break;
        }
    }

    // True while the peer itself changes the control, so that the control's
    // events are not taken for the person's.
    bool updating = false;

    wxWindow* Window() const { return window_; }

private:
    struct Guard {
        explicit Guard(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
        ~Guard() { flag_ = old_; }
        bool& flag_;
        bool old_;
    };

    void SetCaption(Component& c) {
        const wxString caption = ToWx(c.Caption());
        switch (c.GetKind()) {
        case Kind::Form: static_cast<wxTopLevelWindow*>(window_)->SetTitle(caption); break;
        case Kind::Label:
            window_->Refresh();
            static_cast<LabelWindow*>(window_)->Fit();
            break;
        case Kind::Panel: window_->Refresh(); break;
        case Kind::TabSheet:
            if (auto* book = dynamic_cast<wxNotebook*>(window_->GetParent())) {
                const int page = book->FindPage(window_);
                if (page != wxNOT_FOUND) book->SetPageText(static_cast<size_t>(page), caption);
            }
            break;
        default: window_->SetLabel(caption); break;
        }
    }

    void SetText(Component& c) {
        if (auto* mask = dynamic_cast<MaskEditWindow*>(window_)) mask->Show(c.Text());
        else if (auto* combo = dynamic_cast<wxComboBox*>(window_)) combo->ChangeValue(ToWx(c.Text()));
        else if (auto* text = dynamic_cast<wxTextCtrl*>(window_)) text->ChangeValue(ToWx(c.Text()));
    }

    static wxArrayString Strings(const std::vector<std::string>& items) {
        wxArrayString out;
        for (const auto& item : items) out.Add(ToWx(item));
        return out;
    }

    // The combo box is asked for first: on GTK it is also a wxChoice.
    void SetItems(Component& c) {
        if (auto* combo = dynamic_cast<wxComboBox*>(window_)) {
            combo->Set(Strings(c.Items()));
            if (c.ItemIndex() >= 0) combo->SetSelection(c.ItemIndex());
            combo->ChangeValue(ToWx(c.Text()));
        } else if (auto* choice = dynamic_cast<wxChoice*>(window_)) {
            choice->Set(Strings(c.Items()));
            choice->SetSelection(c.ItemIndex());
        }
    }

    void SetItemIndex(Component& c) {
        if (auto* combo = dynamic_cast<wxComboBox*>(window_)) {
            if (c.ItemIndex() >= 0) combo->SetSelection(c.ItemIndex());
            combo->ChangeValue(ToWx(c.Text()));
        } else if (auto* choice = dynamic_cast<wxChoice*>(window_)) {
            choice->SetSelection(c.ItemIndex());
        }
    }

    void AddLine(Component& c) {
        auto* text = dynamic_cast<wxTextCtrl*>(window_);
        if (!text) return;
        const bool first = c.Lines().size() == 1;
        text->AppendText((first ? wxString() : wxString("\n")) + ToWx(c.Lines().back()));
        gtk::ScrollToEnd(text);
    }

    wxWindow* window_;
    StateProbe* probe_;
};

} // namespace

// --- forms -----------------------------------------------------------------

wxWindow* NativeWindow(const Component& component) {
    auto* peer = dynamic_cast<ControlPeer*>(component.GetPeer());
    return peer ? peer->Window() : nullptr;
}

std::string BrowserLocation(const Component& component) {
    auto* web = dynamic_cast<WebHolder*>(NativeWindow(component));
    return web ? web->Url() : std::string();
}

struct FormsDriver::FormWindow {
    Form* form = nullptr;
    wxTopLevelWindow* window = nullptr;
    wxPanel* client = nullptr;  // fills the window; the components' parent
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    bool isMain = false;
    std::unique_ptr<wxGUIEventLoop> loop;  // a modal frame's own loop
    // Children placed by their alignment ("top", "client") when the parent's
    // size changes.
    std::map<wxWindow*, std::vector<std::pair<Component*, wxWindow*>>> aligned;
};

namespace {

using FormWindow = FormsDriver::FormWindow;

void PlaceAligned(FormWindow& fw, wxWindow* parent) {
    const auto it = fw.aligned.find(parent);
    if (it == fw.aligned.end()) return;
    const wxSize size = parent->GetClientSize();
    int top = 0, bottom = size.y;
    for (auto& [c, w] : it->second) {
        if (c->Spec().align == "top") {
            w->SetSize(0, top, size.x, c->Height());
            top += c->Height();
        }
    }
    for (auto& [c, w] : it->second)
        if (c->Spec().align == "client") w->SetSize(0, top, size.x, std::max(bottom - top, 0));
}

class Builder {
public:
    Builder(FormWindow& fw, StateProbe* probe) : fw_(fw), probe_(probe) {}

    // Makes the controls of `parentComponent`'s children inside `parent`.
    void Children(Component& parentComponent, wxWindow* parent) {
        std::vector<std::pair<int, wxWindow*>> tabStops;
        for (const auto& child : parentComponent.Children()) {
            wxWindow* w = Make(*child, parent);
            if (!w) continue;
            if (child->Spec().tabOrder >= 0) tabStops.emplace_back(child->Spec().tabOrder, w);
            if (!child->Spec().align.empty()) fw_.aligned[parent].emplace_back(child.get(), w);
        }
        std::stable_sort(tabStops.begin(), tabStops.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 1; i < tabStops.size(); ++i) tabStops[i].second->MoveAfterInTabOrder(tabStops[i - 1].second);
        if (fw_.aligned.count(parent)) {
            FormWindow* fw = &fw_;
            parent->Bind(wxEVT_SIZE, [fw, parent](wxSizeEvent& e) {
                PlaceAligned(*fw, parent);
                e.Skip();
            });
            PlaceAligned(fw_, parent);
        }
    }

private:
    wxPoint Pos(const Component& c) const { return wxPoint(c.Left(), c.Top()); }
    wxSize Size(const Component& c) const { return wxSize(c.Width(), c.Height()); }

    // Runs `act` for the person's doing, unless the window is gone or the
    // peer itself caused the event.
    template <class Act>
    auto User(ControlPeer* peer, Act act) {
        std::shared_ptr<bool> alive = fw_.alive;
        StateProbe* probe = probe_;
        return [alive, peer, act, probe](auto& event) {
            event.Skip();
            if (!*alive || peer->updating) return;
            act();
            if (probe) probe->Dirty();
        };
    }

    wxWindow* Make(Component& c, wxWindow* parent) {
        wxWindow* w = nullptr;
        const Kind kind = c.GetKind();
        switch (kind) {
        case Kind::Timer:
            if (!c.GetPeer()) c.SetPeer(std::make_unique<TimerPeer>(c, fw_.alive));
            return nullptr;
        case Kind::ColorDialog:
        case Kind::OpenDialog:
        case Kind::HttpClient:
        case Kind::Form:
            return nullptr;
        case Kind::Panel: w = new PanelWindow(parent, c); break;
        case Kind::Label: w = new LabelWindow(parent, c); break;
        case Kind::Button: w = new wxButton(parent, wxID_ANY, ToWx(c.Caption()), Pos(c), Size(c)); break;
        case Kind::BitBtn: w = MakeBitBtn(c, parent); break;
        case Kind::ComboBox: w = MakeComboBox(c, parent); break;
        case Kind::Memo: w = MakeMemo(c, parent); break;
        case Kind::CheckBox: {
            auto* box = new wxCheckBox(parent, wxID_ANY, ToWx(c.Caption()), Pos(c), Size(c));
            box->SetValue(c.Checked());
            w = box;
            break;
        }
        case Kind::Edit:
            w = new wxTextCtrl(parent, wxID_ANY, ToWx(c.Text()), Pos(c), Size(c), c.Spec().readOnly ? wxTE_READONLY : 0);
            if (c.Spec().maxLength > 0) static_cast<wxTextCtrl*>(w)->SetMaxLength(static_cast<unsigned long>(c.Spec().maxLength));
            break;
        case Kind::MaskEdit: {
            Component* model = &c;
            w = new MaskEditWindow(parent, c, [model, alive = fw_.alive, probe = probe_](const std::string& shown) {
                if (*alive) model->UserEditText(shown);
                if (probe) probe->Dirty();
            });
            break;
        }
        case Kind::PageControl: w = new wxNotebook(parent, wxID_ANY, Pos(c), Size(c)); break;
        case Kind::TabSheet: w = new wxPanel(parent, wxID_ANY); break;
        case Kind::WebBrowser:
            w = new WebHolder(parent, c);
            if (!c.LocationURL().empty()) static_cast<WebHolder*>(w)->Load(c.LocationURL());
            break;
        }

        auto peer = std::make_unique<ControlPeer>(w, probe_);
        ControlPeer* p = peer.get();
        c.SetPeer(std::move(peer));
        Decorate(c, w);
        BindUser(c, w, p);

        if (kind == Kind::PageControl) {
            auto* book = static_cast<wxNotebook*>(w);
            p->updating = true;
            for (const auto& sheet : c.Children()) {
                wxWindow* page = Make(*sheet, book);
                book->AddPage(page, ToWx(sheet->Caption()));
            }
            if (c.ActivePageIndex() >= 0 && c.ActivePageIndex() < static_cast<int>(book->GetPageCount()))
                book->ChangeSelection(static_cast<size_t>(c.ActivePageIndex()));
            p->updating = false;
        } else {
            Children(c, w);
        }
        if (kind == Kind::Label) static_cast<LabelWindow*>(w)->Fit();
        if (!c.Visible()) w->Hide();
        if (!c.Enabled()) w->Disable();
        return w;
    }

    void Decorate(Component& c, wxWindow* w) {
        if (const forms::Font* font = c.EffectiveFont()) w->SetFont(MakeFont(*font));
        if (c.Spec().colour && c.GetKind() != Kind::Label) w->SetBackgroundColour(ToWxColour(c.GetColour()));
        if (c.GetKind() == Kind::TabSheet || c.GetKind() == Kind::Panel)
            w->SetBackgroundColour(ToWxColour(c.Spec().colour.value_or(forms::kBtnFace)));
        if (c.Spec().fontColour) w->SetForegroundColour(ToWxColour(*c.Spec().fontColour));
        if (!c.Spec().hint.empty()) w->SetToolTip(ToWx(c.Spec().hint));
        switch (c.GetKind()) {
        case Kind::Button:
        case Kind::BitBtn:
        case Kind::ComboBox:
        case Kind::Edit:
        case Kind::MaskEdit:
        case Kind::CheckBox:
        case Kind::PageControl: gtk::MarkCompact(w); break;
        default: break;
        }
    }

    void BindUser(Component& c, wxWindow* w, ControlPeer* p) {
        Component* m = &c;
        switch (c.GetKind()) {
        case Kind::Button:
        case Kind::BitBtn: w->Bind(wxEVT_BUTTON, User<>(p, [m] { m->UserClick(); })); break;
        case Kind::CheckBox: w->Bind(wxEVT_CHECKBOX, User<>(p, [m] { m->UserClick(); })); break;
        case Kind::Label:
        case Kind::Panel: {
            auto pressed = std::make_shared<bool>(false);
            w->Bind(wxEVT_LEFT_DOWN, [pressed](wxMouseEvent& e) {
                *pressed = true;
                e.Skip();
            });
            w->Bind(wxEVT_LEFT_UP, User<>(p, [m, w, pressed] {
                        const bool inside = wxRect(w->GetClientSize()).Contains(w->ScreenToClient(wxGetMousePosition()));
                        if (*pressed && inside && w->IsEnabled()) m->UserClick();
                        *pressed = false;
                    }));
            break;
        }
        case Kind::ComboBox:
            // The combo box first: on GTK it is also a wxChoice, yet sends
            // only its own events.
            if (auto* combo = dynamic_cast<wxComboBox*>(w)) {
                w->Bind(wxEVT_COMBOBOX, User<>(p, [m, combo] { m->UserSelect(combo->GetSelection()); }));
                w->Bind(wxEVT_TEXT, User<>(p, [m, combo] {
                            const std::string text = FromWx(combo->GetValue());
                            if (text != m->Text()) m->UserEditText(text);
                        }));
            } else if (auto* choice = dynamic_cast<wxChoice*>(w)) {
                w->Bind(wxEVT_CHOICE, User<>(p, [m, choice] { m->UserSelect(choice->GetSelection()); }));
            }
            break;
        case Kind::Edit:
            w->Bind(wxEVT_TEXT, User<>(p, [m, w] { m->UserEditText(FromWx(static_cast<wxTextCtrl*>(w)->GetValue())); }));
            break;
        case Kind::PageControl:
            w->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, User<>(p, [m, w] {
                        const int page = static_cast<wxNotebook*>(w)->GetSelection();
                        if (page != m->ActivePageIndex()) m->UserSelectTab(page);
                    }));
            break;
        default: break;
        }
    }

    wxWindow* MakeBitBtn(Component& c, wxWindow* parent) {
        auto* button = new wxButton(parent, wxID_ANY, ToWx(c.Caption()), Pos(c), Size(c));
        const std::string path = c.Spec().picture.empty() ? "" : resources::Path(c.Spec().picture);
        std::error_code ec;
        if (!path.empty() && std::filesystem::is_regular_file(path, ec)) {
            wxLogNull quiet;  // a broken picture leaves the caption alone
            wxImage image;
            if (image.LoadFile(ToWx(path), wxBITMAP_TYPE_BMP)) {
                image.SetMaskColour(255, 255, 255);  // white is transparent
                button->SetBitmap(wxBitmapBundle(wxBitmap(image)), wxTOP);
            }
        }
        return button;
    }

    wxWindow* MakeComboBox(Component& c, wxWindow* parent) {
        wxArrayString items;
        for (const auto& item : c.Items()) items.Add(ToWx(item));
        if (c.Spec().style == "dropDownList") {
            auto* choice = new wxChoice(parent, wxID_ANY, Pos(c), Size(c), items);
            choice->SetSelection(c.ItemIndex());
            return choice;
        }
        auto* combo = new wxComboBox(parent, wxID_ANY, ToWx(c.Text()), Pos(c), Size(c), items);
        if (c.ItemIndex() >= 0) combo->SetSelection(c.ItemIndex());
        combo->ChangeValue(ToWx(c.Text()));
        return combo;
    }

    wxWindow* MakeMemo(Component& c, wxWindow* parent) {
        long style = wxTE_MULTILINE | wxTE_NOHIDESEL;
        // Wrapped as a Windows text box wraps: at blanks, and a word longer
        // than a line (a page's address) is broken where the line ends, not
        // left to run out of the pane and scroll it sideways.
        style |= c.Spec().wordWrap ? wxTE_BESTWRAP : wxTE_DONTWRAP;
        if (c.Spec().readOnly) style |= wxTE_READONLY;
        wxString text;
        for (std::size_t i = 0; i < c.Lines().size(); ++i) text += (i ? "\n" : "") + ToWx(c.Lines()[i]);
        auto* memo = new wxTextCtrl(parent, wxID_ANY, text, Pos(c), Size(c), style | wxBORDER_NONE);
        if (!c.Spec().scrollBars) gtk::HideScrollBars(memo);
        gtk::TabMovesOn(memo);
        return memo;
    }

    FormWindow& fw_;
    StateProbe* probe_;
};

} // namespace

namespace {

// The first control in the tab order that can take the focus, looking into
// panels in their place in the order.
wxWindow* FirstTabStop(Component& parent) {
    std::vector<Component*> stops;
    for (const auto& child : parent.Children())
        if (child->Spec().tabOrder >= 0) stops.push_back(child.get());
    std::stable_sort(stops.begin(), stops.end(),
                     [](const Component* a, const Component* b) { return a->Spec().tabOrder < b->Spec().tabOrder; });
    for (Component* c : stops) {
        wxWindow* w = NativeWindow(*c);
        if (!w || !c->Visible() || !c->Enabled()) continue;
        if (c->GetKind() == Kind::Panel) {
            if (wxWindow* inner = FirstTabStop(*c)) return inner;
        } else if (w->AcceptsFocusFromKeyboard()) {
            return w;
        }
    }
    return nullptr;
}

// The focus starts on the first control in the tab order, as on Windows,
// once the window is up.
void FocusFirst(FormWindow& fw) {
    Form* form = fw.form;
    fw.window->CallAfter([form, alive = fw.alive] {
        if (!*alive) return;
        if (wxWindow* first = FirstTabStop(*form)) first->SetFocus();
    });
}

} // namespace

FormsDriver::FormsDriver() : probe_(StateProbe::FromEnvironment()) { gtk::InstallCompactStyle(); }

FormsDriver::~FormsDriver() = default;

void FormsDriver::Realize(Form& form) {
    auto fw = std::make_unique<FormWindow>();
    fw->form = &form;
    fw->isMain = shown_.Made(form);
    FormWindow& made = *fw;
    windows_[&form] = std::move(fw);
    if (made.isMain) {
        Build(made);
        return;
    }
    // Other windows get their controls when first shown: most runs never
    // open them, and their controls would cost a good part of the start-up.
    // Their timers run from the start all the same.
    form.ForEach([&](Component& c) {
        if (c.GetKind() == Kind::Timer) c.SetPeer(std::make_unique<TimerPeer>(c, made.alive));
    });
}

void FormsDriver::Build(FormWindow& fw) {
    if (fw.window) return;
    Form& form = *fw.form;
    const auto& spec = form.Spec();
    const wxString title = ToWx(form.Caption());
    if (fw.isMain) {
        // A fixed frame offers what works on it: moving, minimising (the
        // program's only window must be able to make way) and closing; no
        // resizing or maximising. GTK passes this on as Motif hints.
        const long style = spec.border == "sizeable"
                               ? wxDEFAULT_FRAME_STYLE
                               : (wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN);
        fw.window = new wxFrame(nullptr, wxID_ANY, title, wxPoint(spec.left, spec.top), wxDefaultSize, style);
    } else {
        wxWindow* parent = shown_.Main() ? windows_.at(shown_.Main())->window : nullptr;
        const long style = spec.border == "dialog" ? (wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX)
                                                   : (wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
        fw.window = new wxDialog(parent, wxID_ANY, title, wxPoint(spec.left, spec.top), wxDefaultSize, style);
    }
    wxTopLevelWindow* top = fw.window;
    if (const forms::Font* font = form.EffectiveFont()) top->SetFont(MakeFont(*font));
    fw.client = new wxPanel(top, wxID_ANY, wxPoint(0, 0), wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
    fw.client->SetBackgroundColour(ToWxColour(form.GetColour()));
    if (const forms::Font* font = form.EffectiveFont()) fw.client->SetFont(MakeFont(*font));
    if (spec.clientWidth > 0 && spec.clientHeight > 0) {
        const wxSize client(spec.clientWidth, spec.clientHeight);
        top->SetClientSize(client);
        if (spec.border != "sizeable") {
            top->SetMinClientSize(client);
            top->SetMaxClientSize(client);
        }
    } else {
        top->SetSize(spec.width, spec.height);
    }
    fw.client->SetSize(top->GetClientSize());
    wxPanel* client = fw.client;
    top->Bind(wxEVT_SIZE, [top, client](wxSizeEvent& e) {
        client->SetSize(top->GetClientSize());
        e.Skip();
    });

    auto peer = std::make_unique<ControlPeer>(top, probe_.get());
    form.SetPeer(std::move(peer));
    Builder(fw, probe_.get()).Children(form, fw.client);

    // The close box, and Escape in a dialog, close the form with Cancel.
    std::shared_ptr<bool> alive = fw.alive;
    Form* f = &form;
    top->Bind(wxEVT_CLOSE_WINDOW, [alive, f](wxCloseEvent& e) {
        if (!*alive || !e.CanVeto()) return e.Skip();
        e.Veto();
        f->Close(forms::ModalResult::Cancel);
    });
    if (!fw.isMain) {
        top->Bind(wxEVT_BUTTON, [alive, f](wxCommandEvent& e) {
            if (e.GetId() != wxID_CANCEL || !*alive) return e.Skip();
            f->Close(forms::ModalResult::Cancel);
        }, wxID_CANCEL);
    }
    if (fw.isMain) wxTheApp->SetTopWindow(top);
}

void FormsDriver::Unrealize(Form& form) {
    const auto it = windows_.find(&form);
    if (it == windows_.end()) return;
    FormWindow& fw = *it->second;
    *fw.alive = false;
    // Timers stop with their peers; nothing may reach the components now.
    form.ForEach([](Component& c) {
        if (c.GetKind() == Kind::Timer) c.SetPeer(nullptr);
    });
    if (fw.loop) fw.loop->Exit();
    if (fw.window) {
        if (auto* dialog = dynamic_cast<wxDialog*>(fw.window); dialog && dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
        fw.window->Hide();
        fw.window->Destroy();
    }
    shown_.Gone(form);
    windows_.erase(it);
    if (probe_) probe_->Forget(form);
}

void FormsDriver::Show(Form& form) {
    const auto it = windows_.find(&form);
    if (it == windows_.end()) return;
    Build(*it->second);
    shown_.Showing(form);
    gtk::PlaceAt(it->second->window, form.Left(), form.Top());
    FocusFirst(*it->second);
    it->second->window->Show();
    it->second->window->Raise();
    if (probe_) probe_->Watch(form, *it->second->window, *it->second->client);
}

void FormsDriver::RunModal(Form& form) {
    const auto it = windows_.find(&form);
    if (it == windows_.end()) {
        form.Close(forms::ModalResult::Cancel);
        return;
    }
    FormWindow& fw = *it->second;
    Build(fw);
    shown_.OnTop(form);
    if (probe_) probe_->Watch(form, *fw.window, *fw.client);
    // Where the layout puts it, not centred on the main window.
    gtk::PlaceAt(fw.window, form.Left(), form.Top());
    FocusFirst(fw);
    if (auto* dialog = dynamic_cast<wxDialog*>(fw.window)) {
        dialog->ShowModal();
    } else {
        // A frame shown modally (not done by the program, but possible).
        wxWindowDisabler others(fw.window);
        fw.window->Show();
        fw.loop = std::make_unique<wxGUIEventLoop>();
        fw.loop->Run();
        fw.loop.reset();
    }
    shown_.Hidden(form);
    if (form.Showing()) form.Close(forms::ModalResult::Cancel);
    if (probe_) probe_->Dirty();
    shown_.ReportReactivation();
}

void FormsDriver::EndModal(Form& form) {
    const auto it = windows_.find(&form);
    if (it == windows_.end()) return;
    FormWindow& fw = *it->second;
    if (!fw.window) return;
    if (auto* dialog = dynamic_cast<wxDialog*>(fw.window); dialog && dialog->IsModal()) {
        dialog->EndModal(form.Result() == forms::ModalResult::Ok ? wxID_OK : wxID_CANCEL);
    } else if (fw.loop) {
        fw.window->Hide();
        fw.loop->Exit();
    }
}

void FormsDriver::Hide(Form& form) {
    const auto it = windows_.find(&form);
    if (it == windows_.end()) return;
    if (it->second->window) it->second->window->Hide();
    shown_.Hidden(form);
    if (probe_) probe_->Dirty();
    if (&form == shown_.Main() && onMainClosed) onMainClosed();
}

wxWindow* FormsDriver::ActiveWindow() const {
    const auto it = windows_.find(shown_.Innermost());
    return it == windows_.end() ? nullptr : it->second->window;
}

} // namespace torvane::platform::wx

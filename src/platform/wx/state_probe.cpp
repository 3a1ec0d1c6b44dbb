/*
 * Keeps the test-state file current while the program runs. A wx timer calls Write every tenth of
 * a second, and Watch, Forget, Box and Dialog record what is showing. Write builds a JSON
 * description of each watched form and its components as GTK placed them, joins it with the open
 * message box and system dialog through window_state::Text, and rewrites the file only when that
 * text changed or something was marked dirty. Each write goes to a side file that is then renamed
 * over the real one, so a reader finds either the old text or the new one whole.
 */
#include "platform/wx/state_probe.h"

#include <wx/wx.h>

#include <wx/notebook.h>
#include <wx/tooltip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/common/window_state.h"
#include "platform/wx/wx_backend.h"

namespace torvane::platform::wx {

using forms::Component;
using forms::Kind;
using nlohmann::json;

// Each tick calls back into the probe it was made for; the probe owns the timer and stops it in
// its destructor, so a tick never reaches a destroyed probe.
struct StateProbe::Ticker : wxTimer {
    explicit Ticker(StateProbe& probe) : probe_(probe) {}
    void Notify() override { probe_.Write(); }
    StateProbe& probe_;
};

// No probe at all when the variable is unset or empty, so callers test the pointer and nothing is
// ever written.
std::unique_ptr<StateProbe> StateProbe::FromEnvironment() {
    const char* path = std::getenv("TORVANE_TEST_STATE");
    if (!path || !*path) return nullptr;
    return std::make_unique<StateProbe>(path);
}

// The timer runs from construction on at 100 ms; most ticks build the text and stop there, because
// it matches the last one written.
StateProbe::StateProbe(std::string path) : path_(std::move(path)), ticker_(std::make_unique<Ticker>(*this)) {
    ticker_->Start(100);
}

// The timer stops first so no tick runs during teardown; with the watched list cleared, the final
// write touches no form or window and lists no forms, only the box and dialog state.
StateProbe::~StateProbe() {
    ticker_->Stop();
    watched_.clear();
    Write();
}

// Forgetting the form first keeps one entry per form when it is watched again with other windows;
// dirty_ forces the next write even if the text comes out the same.
void StateProbe::Watch(forms::Form& form, wxWindow& window, wxWindow& client) {
    Forget(form);
    watched_.push_back({&form, &window, &client});
    dirty_ = true;
}

void StateProbe::Forget(forms::Form& form) {
    watched_.erase(std::remove_if(watched_.begin(), watched_.end(), [&](const Watched& w) { return w.form == &form; }),
                   watched_.end());
    dirty_ = true;
}

// Written at once rather than at the next tick, so the box is in the file before its modal loop
// starts; closing it writes again.
void StateProbe::Box(const std::string* caption, const std::string* text) {
    box_.Set(caption, text);
    Write();
}

void StateProbe::Dialog(const json& dialog) {
    dialog_ = dialog;
    Write();
}

namespace {

json Rect(const int r[4]) { return json::array({r[0], r[1], r[2], r[3]}); }

// Starts from the description every backend shares and adds what the native control itself
// reports; a component with no native window keeps only the shared part. The rectangle is left out
// while either the control or the client is not realised.
json Describe(Component& c, wxWindow& client) {
    json out = window_state::Describe(c);
    wxWindow* w = NativeWindow(c);
    if (!w) return out;
    out["shown"] = w->IsShownOnScreen();
    int r[4];
    if (gtk::Allocation(w, &client, r)) out["rect"] = Rect(r);
    const wxPoint screen = w->GetScreenPosition();
    out["screen"] = json::array({screen.x, screen.y});
    out["focused"] = gtk::HasFocus(w);
    if (const wxToolTip* tip = w->GetToolTip()) out["tooltip"] = FromWx(tip->GetTip());
    // What the control itself shows, which may differ from the model's.
    if (auto* combo = dynamic_cast<wxComboBox*>(w)) out["shownText"] = FromWx(combo->GetValue());
    else if (auto* choice = dynamic_cast<wxChoice*>(w)) out["shownText"] = FromWx(choice->GetStringSelection());
    // The address the view really shows, which a link followed inside the page may have changed.
    if (c.GetKind() == Kind::WebBrowser) out["shownUrl"] = BrowserLocation(c);
    // Each tab's header is found by scanning every pixel column of the notebook at y = 8 and
    // asking HitTest which tab lies there; the first and last columns that hit tab i give its
    // extent. Example: tab 1 hit from x = 60 to x = 119 gives [origin.x + 60, origin.y, 60, 16].
    // The height is always 16 and the top is the notebook's own; a tab never hit is null.
    if (auto* book = dynamic_cast<wxNotebook*>(w)) {
        json tabs = json::array();
        for (size_t i = 0; i < book->GetPageCount(); ++i) {
            // The tab's header: the page's rectangle is below the headers;
            // HitTest finds each header's extent along the top edge.
            int left = -1, right = -1;
            const wxSize size = book->GetSize();
            for (int x = 0; x < size.x; ++x) {
                long flags = 0;
                const int hit = book->HitTest(wxPoint(x, 8), &flags);
                if (hit == static_cast<int>(i)) {
                    if (left < 0) left = x;
                    right = x;
                }
            }
            const wxPoint origin = book->GetScreenPosition();
            tabs.push_back(left < 0 ? json(nullptr) : json::array({origin.x + left, origin.y, right - left + 1, 16}));
        }
        out["tabs"] = tabs;
    }
    return out;
}

} // namespace

// One entry per watched form with its name, caption, whether it shows, the client's screen origin,
// the window's client size and every component but the form itself.
void StateProbe::Write() {
    json forms = json::array();
    for (const Watched& w : watched_) {
        json f;
        f["name"] = w.form->Name();
        f["caption"] = w.form->Caption();
        f["showing"] = w.form->Showing();
        const wxPoint origin = w.client->GetScreenPosition();
        const wxSize client = w.window->GetClientSize();
        f["screen"] = json::array({origin.x, origin.y});
        f["client"] = json::array({client.x, client.y});
        json components = json::array();
        // ForEach visits the form as well as its components; the form is already described by the
        // fields above, so it is skipped.
        w.form->ForEach([&](Component& c) {
            if (&c != w.form) components.push_back(Describe(c, *w.client));
        });
        f["components"] = components;
        forms.push_back(f);
    }
    const std::string text = window_state::Text(forms, box_, dialog_);
    // The same text with nothing marked dirty is not written again, so the ticks cost only the
    // building of the text.
    if (text == last_ && !dirty_) return;
    dirty_ = false;
    last_ = text;
    // Written to a side file and renamed over the real one, so a test never reads a file half
    // written.
    const std::string temp = path_ + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::rename(temp.c_str(), path_.c_str());
}

} // namespace torvane::platform::wx

#pragma once
// For the window-system tests: with TORVANE_TEST_STATE naming a file, the
// desktop program keeps there a description of its showing windows (where
// each control really is on the screen, as GTK placed it, and what it shows)
// and of the message box that is open. A test reads it to check the layout
// and to aim its clicks and keys; without the variable nothing is written.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/common/window_state.h"
#include "platform/forms.h"

class wxWindow;

namespace torvane::platform::wx {

class StateProbe {
public:
    static std::unique_ptr<StateProbe> FromEnvironment();
    explicit StateProbe(std::string path);
    ~StateProbe();

    // Something changed: the file is rewritten at the next tick (a tenth of
    // a second; it is rewritten then anyway when its text changed).
    void Dirty() { dirty_ = true; }
    // A form is showing in `window`, its components inside `client`; or it
    // is going away.
    void Watch(forms::Form& form, wxWindow& window, wxWindow& client);
    void Forget(forms::Form& form);
    // A message box is open (its caption and text) or closed (nullptr).
    void Box(const std::string* caption, const std::string* text);
    // A system dialog is open (its kind and what it was given) or closed (null).
    void Dialog(const nlohmann::json& dialog);
    // Rewrites the file now.
    void Write();

private:
    struct Watched {
        forms::Form* form;
        wxWindow* window;
        wxWindow* client;
    };
    struct Ticker;
    std::string path_;
    std::vector<Watched> watched_;
    bool dirty_ = false;
    window_state::Box box_;
    nlohmann::json dialog_;
    std::string last_;
    std::unique_ptr<Ticker> ticker_;
};

} // namespace torvane::platform::wx

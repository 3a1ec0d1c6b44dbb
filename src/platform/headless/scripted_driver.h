#pragma once
// Forms without a screen, for tests: a modal window is answered by a queued
// act of the person at the keyboard, and the person's hands refuse what a
// person could not do (click a hidden or disabled control).
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/forms.h"

namespace torvane::platform::headless {

class ScriptedDriver : public forms::Driver {
public:
    using Act = std::function<void(forms::Form&)>;
    // What the person does the next time the form called `formName` is shown
    // modally. A form left open by its act, or shown with none queued, is
    // closed as Escape closes it (Cancel).
    void WhenShown(const std::string& formName, Act act) { acts_[formName].push_back(std::move(act)); }

    void Realize(forms::Form&) override {}
    void Unrealize(forms::Form&) override {}
    void Show(forms::Form&) override {}
    void RunModal(forms::Form& form) override;
    void EndModal(forms::Form&) override {}
    void Hide(forms::Form&) override {}

    std::vector<std::string> modalsShown;  // form names, in order

private:
    std::map<std::string, std::deque<Act>> acts_;
};

// Installs a driver for the lifetime of the object.
class ScopedDriver {
public:
    explicit ScopedDriver(forms::Driver& driver) { forms::SetDriver(&driver); }
    ~ScopedDriver() { forms::SetDriver(nullptr); }
    ScopedDriver(const ScopedDriver&) = delete;
    ScopedDriver& operator=(const ScopedDriver&) = delete;
};

// The person's hands. Each returns false, doing nothing, when the control
// cannot be reached (hidden, disabled, on another tab, window not shown) or
// the request makes no sense for it.
namespace person {
bool Click(forms::Form& form, const std::string& name);
// Chooses an entry of a drop-down list by its text.
bool Choose(forms::Form& form, const std::string& name, const std::string& entry);
bool Type(forms::Form& form, const std::string& name, const std::string& text);
bool SelectTab(forms::Form& form, const std::string& pageControl, int index);
// The close box of the window's title bar.
bool CloseBox(forms::Form& form);
// Lets one interval of a timer pass (it fires only while enabled).
void Elapse(forms::Form& form, const std::string& timer);
} // namespace person

} // namespace torvane::platform::headless

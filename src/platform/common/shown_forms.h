#pragma once
// What every desktop backend tracks alike: the program's main window (the
// first form made) and the forms showing, innermost last, which is the one a
// message box belongs to and the one that gets the focus back when a box or
// a modal form above it closes.
#include <algorithm>
#include <vector>

#include "platform/forms.h"

namespace torvane::platform {

class ShownForms {
public:
    // A form was made; the first one is the main window. True for that one.
    bool Made(forms::Form& form) {
        if (main_) return false;
        main_ = &form;
        return true;
    }
    void Gone(forms::Form& form) {
        Hidden(form);
        if (main_ == &form) main_ = nullptr;
    }
    forms::Form* Main() const { return main_; }
    bool MainShowing() const { return main_ && main_->Showing(); }

    // Shown on top of the others (a modal form), or shown where it already
    // was, if it was (the main window again).
    void OnTop(forms::Form& form) {
        Hidden(form);
        shown_.push_back(&form);
    }
    void Showing(forms::Form& form) {
        if (std::find(shown_.begin(), shown_.end(), &form) == shown_.end()) shown_.push_back(&form);
    }
    void Hidden(forms::Form& form) { shown_.erase(std::remove(shown_.begin(), shown_.end(), &form), shown_.end()); }
    forms::Form* Innermost() const { return shown_.empty() ? nullptr : shown_.back(); }

    // A box or a modal form has closed: the form below it is active again.
    // An activation handler that raises a box does not start another
    // activation when that box closes.
    void ReportReactivation() {
        forms::Form* form = Innermost();
        if (reporting_ || !form) return;
        reporting_ = true;
        try {
            form->Activated();
        } catch (...) {
            // Handler errors are shown by the form itself; nothing else may
            // escape into the toolkit's message loop.
        }
        reporting_ = false;
    }

private:
    std::vector<forms::Form*> shown_;
    forms::Form* main_ = nullptr;
    bool reporting_ = false;
};

} // namespace torvane::platform

#pragma once
// The clean-up confirmation dialog: "Can I DELETE all files into WWW folder
// of PSP Drive ?" with YES, NO and "Don't Show This Dialog Again".
#include <memory>

#include "platform/forms.h"

namespace torvane::app {

namespace forms = platform::forms;

class TForm3 {
public:
    TForm3();

    forms::Form& Window() { return *form_; }
    // Modal; true only for YES (NO and the close box give false). The check
    // box keeps its state between showings.
    bool Confirm() { return form_->ShowModal() == forms::ModalResult::Ok; }

    void Button1Click();
    void Button2Click();
    void CheckBox1Click();

    forms::Component* Label1;
    forms::Component* Button1;
    forms::Component* Button2;
    forms::Component* CheckBox1;

private:
    std::unique_ptr<forms::Form> form_;
};

} // namespace torvane::app

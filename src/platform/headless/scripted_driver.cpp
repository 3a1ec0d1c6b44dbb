/*
 * Stands in for a person at the keyboard of headless forms. RunModal records each modal form's
 * name, runs the next act queued for it, and closes the form with Cancel if it is still showing.
 * Each person function finds a component by name and refuses it unless it is Reachable and of a
 * fitting kind. Only then does it call the matching User* operation, which fires the bound
 * handlers.
 */
#include "platform/headless/scripted_driver.h"

namespace torvane::platform::headless {

using forms::Component;
using forms::Form;
using forms::Kind;

void ScriptedDriver::RunModal(Form& form) {
    modalsShown.push_back(form.Name());
    // Looking up an unscripted form makes an empty queue for it, so such a modal simply closes as
    // Cancel.
    auto& queue = acts_[form.Name()];
    if (!queue.empty()) {
        Act act = std::move(queue.front());
        queue.pop_front();
        act(form);
    }
    // Checking Showing means a form that its act already closed is not closed a second time.
    if (form.Showing()) form.Close(forms::ModalResult::Cancel);
}

namespace person {

namespace {

Component* Reach(Form& form, const std::string& name) {
    Component* c = form.Find(name);
    return c && c->Reachable() ? c : nullptr;
}

} // namespace

bool Click(Form& form, const std::string& name) {
    Component* c = Reach(form, name);
    if (!c) return false;
    switch (c->GetKind()) {
    case Kind::Button:
    case Kind::BitBtn:
    case Kind::Label:
    case Kind::Panel:
    case Kind::CheckBox:
        c->UserClick();
        return true;
    default:
        return false;
    }
}

bool Choose(Form& form, const std::string& name, const std::string& entry) {
    Component* c = Reach(form, name);
    if (!c || c->GetKind() != Kind::ComboBox) return false;
    const auto& items = c->Items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Text must match exactly, with case counted. When entries repeat, the first one is
        // chosen.
        if (items[i] == entry) {
            c->UserSelect(static_cast<int>(i));
            return true;
        }
    }
    return false;
}

bool Type(Form& form, const std::string& name, const std::string& text) {
    Component* c = Reach(form, name);
    if (!c || c->Spec().readOnly) return false;
    // A Memo can be typed into here. A ComboBox styled "dropDownList" only takes choices.
    const bool editable = c->GetKind() == Kind::Edit || c->GetKind() == Kind::MaskEdit || c->GetKind() == Kind::Memo ||
                          (c->GetKind() == Kind::ComboBox && c->Spec().style != "dropDownList");
    if (!editable) return false;
    c->UserEditText(text);
    return true;
}

bool SelectTab(Form& form, const std::string& pageControl, int index) {
    Component* c = Reach(form, pageControl);
    // The index must name an existing page. With three pages, 0 to 2 pass and -1 or 3 are refused.
    if (!c || c->GetKind() != Kind::PageControl || index < 0 || index >= static_cast<int>(c->Children().size()))
        return false;
    c->UserSelectTab(index);
    return true;
}

// Only requires the window to be showing; no control has to be reachable.
bool CloseBox(Form& form) {
    if (!form.Showing()) return false;
    form.Close(forms::ModalResult::Cancel);
    return true;
}

void Elapse(Form& form, const std::string& timer) {
    // Uses Find rather than Reach, so a hidden timer still gets its tick.
    if (Component* c = form.Find(timer)) c->TimerTick();
}

} // namespace person

} // namespace torvane::platform::headless

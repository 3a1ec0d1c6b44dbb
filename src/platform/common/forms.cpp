/*
 * Builds a tree of Component objects from a layout spec, with a Form at the root, and keeps each
 * component's state. Set* calls change that state and tell the component's peer through Notify.
 * User* calls change it as a user would and fire the handlers that Form::Bind attached by name.
 * Toolkit work goes to the Driver chosen with SetDriver, and without one NullDriver draws nothing
 * and cancels any modal run. A form opens with Show or ShowModal and ends with Close.
 */
#include "platform/forms.h"

#include <exception>

#include "platform/resources.h"
#include "platform/ui.h"

namespace torvane::platform::forms {

const std::string Component::empty_;

namespace {

// Forms without a toolkit: nothing is drawn, and a modal form has nobody to
// answer it.
class NullDriver : public Driver {
public:
    void Realize(Form&) override {}
    void Unrealize(Form&) override {}
    void Show(Form&) override {}
    void RunModal(Form& form) override {
        // ShowModal calls RunModal only for a form that is showing, so without a driver ShowModal
        // returns Cancel.
        if (form.Showing()) form.Close(ModalResult::Cancel);
    }
    void EndModal(Form&) override {}
    void Hide(Form&) override {}
};

// Not owned. While it is null, CurrentDriver falls back to NullDriver.
Driver* g_driver = nullptr;

// The children live as Component objects in children_, so spec_ keeps only the component's own
// settings.
ComponentSpec WithoutChildren(const ComponentSpec& spec) {
    ComponentSpec copy = spec;
    copy.children.clear();
    return copy;
}

} // namespace

Driver& CurrentDriver() {
    static NullDriver none;
    return g_driver ? *g_driver : none;
}

void SetDriver(Driver* driver) { g_driver = driver; }

// The edit mask is the part before the first ';'. A '9' or '0' position shows a digit or stays
// blank, and any other position shows the mask character, but only where the text reaches. The
// result always has the mask's length: "99/99" with "12345" gives "12/45", and with "12" gives "12
// ".
std::string MaskText(const std::string& mask, const std::string& text) {
    const std::string edit = mask.substr(0, mask.find(';'));
    std::string shown(edit.size(), ' ');
    for (std::size_t i = 0; i < edit.size() && i < text.size(); ++i) {
        const char c = text[i];
        const bool digitPosition = edit[i] == '9' || edit[i] == '0';
        if (!digitPosition) shown[i] = edit[i];
        else if (c >= '0' && c <= '9') shown[i] = c;
    }
    return shown;
}

Component::Component(const ComponentSpec& spec, Component* parent, Form* form)
    : spec_(WithoutChildren(spec)),
      parent_(parent),
      form_(form ? form : static_cast<Form*>(this)),
      caption_(spec.caption),
      text_(spec.text),
      enabled_(spec.enabled),
      visible_(spec.visible),
      checked_(spec.checked),
      colour_(spec.colour.value_or(kBtnFace)),
      items_(spec.items),
      itemIndex_(spec.itemIndex) {
    // Layout text is masked just as later edits are, and a combo box with a chosen item shows that
    // item's text.
    if (spec_.kind == Kind::MaskEdit) text_ = MaskText(spec_.mask, text_);
    if (spec_.kind == Kind::ComboBox && itemIndex_ >= 0) text_ = items_[itemIndex_];
    // Children are built depth-first and share the same form_.
    for (const ComponentSpec& child : spec.children)
        children_.push_back(std::make_unique<Component>(child, this, form_));
}

Component::~Component() = default;

// Pre-order: each component is visited before its children, and the children in layout order.
void Component::ForEach(const std::function<void(Component&)>& visit) {
    visit(*this);
    for (auto& child : children_) child->ForEach(visit);
}

void Component::Notify(Change what) {
    if (peer_) peer_->Changed(*this, what);
}

void Component::SetCaption(const std::string& caption) {
    // Each setter returns early on an unchanged value, so the peer hears only real changes.
    if (caption == caption_) return;
    caption_ = caption;
    Notify(Change::Caption);
}

void Component::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Notify(Change::Enabled);
}

void Component::SetVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    Notify(Change::Visible);
}

// Reachable only when it and every ancestor are visible and enabled, every tab sheet among them is
// its parent's active page, and the form is showing.
bool Component::Reachable() const {
    for (const Component* c = this; c; c = c->parent_) {
        if (!c->visible_ || !c->enabled_) return false;
        if (c->GetKind() == Kind::TabSheet && c->parent_) {
            const auto& sheets = c->parent_->children_;
            const int chosen = c->parent_->activePage_;
            if (chosen < 0 || chosen >= static_cast<int>(sheets.size()) || sheets[chosen].get() != c) return false;
        }
    }
    return form_->Showing();
}

void Component::SetColour(Colour colour) {
    if (colour == colour_) return;
    colour_ = colour;
    Notify(Change::BackgroundColour);
}

// Labels are skipped. Only components whose layout sets a colour count, and the current colour of
// the nearest one is returned.
Colour Component::BackgroundColour() const {
    for (const Component* p = this; p; p = p->Parent()) {
        if (p->GetKind() == Kind::Label) continue;
        if (p->Spec().colour) return p->GetColour();
    }
    return kBtnFace;
}

// Points into the spec of the nearest component whose layout names a font.
const Font* Component::EffectiveFont() const {
    for (const Component* p = this; p; p = p->Parent())
        if (p->Spec().font) return &*p->Spec().font;
    return nullptr;
}

void Component::SetText(const std::string& text) {
    // Compares the masked text, so text that masks to what is already shown sends no change.
    const std::string shown = spec_.kind == Kind::MaskEdit ? MaskText(spec_.mask, text) : text;
    if (shown == text_) return;
    text_ = shown;
    Notify(Change::Text);
}

void Component::SetChecked(bool checked) {
    if (checked == checked_) return;
    checked_ = checked;
    Notify(Change::Checked);
}

void Component::SetItems(std::vector<std::string> items) {
    items_ = std::move(items);
    itemIndex_ = -1;
    if (spec_.kind == Kind::ComboBox) text_.clear();
    Notify(Change::Items);
}

void Component::SetItemIndex(int index) {
    // An out-of-range index means no selection and clears the text. Unlike the other setters, this
    // one notifies even when nothing changes.
    if (index < -1 || index >= static_cast<int>(items_.size())) index = -1;
    itemIndex_ = index;
    text_ = index >= 0 ? items_[index] : std::string();
    Notify(Change::ItemIndex);
}

void Component::AddLine(const std::string& line) {
    lines_.push_back(line);
    Notify(Change::LineAdded);
}

void Component::ClearLines() {
    lines_.clear();
    Notify(Change::LinesCleared);
}

void Component::SetActivePageIndex(int index) {
    if (index < 0 || index >= static_cast<int>(children_.size()) || index == activePage_) return;
    activePage_ = index;
    Notify(Change::ActivePage);
}

void Component::Navigate(const std::string& url) {
    // Drops the entries after the current one: [a, b, c] at position 0 followed by Navigate(d)
    // gives [a, d] at position 1.
    if (!history_.empty()) history_.resize(historyPos_ + 1);
    history_.push_back(url);
    historyPos_ = history_.size() - 1;
    Notify(Change::Navigate);
}

// The browser's own history decides: it also holds the pages reached by
// links inside a page, which this one never hears of.
void Component::GoBack() {
    if (CanGoBack()) --historyPos_;
    Notify(Change::GoBack);
}

void Component::GoForward() {
    if (CanGoForward()) ++historyPos_;
    Notify(Change::GoForward);
}

// An absent or empty handler does nothing. An exception from a handler is shown through the UI and
// goes no further.
void Component::Fire(const std::string& event) {
    const auto it = handlers_.find(event);
    if (it == handlers_.end() || !it->second) return;
    // A copy: the handler may rebind or close the window.
    const Handler handler = it->second;
    try {
        handler();
    } catch (const std::exception& e) {
        CurrentUi().ShowError(e.what());
    } catch (...) {
        CurrentUi().ShowError("");
    }
}

void Component::UserClick() {
    // The check box flips before OnClick, so the handler sees the new state, and the peer is not
    // notified.
    if (spec_.kind == Kind::CheckBox) checked_ = !checked_;
    Fire("OnClick");
}

void Component::UserSelect(int index) {
    if (index < 0 || index >= static_cast<int>(items_.size())) return;
    itemIndex_ = index;
    text_ = items_[index];
    Fire("OnClick");
    // OnChange comes after OnClick, and both see the new selection.
    Fire("OnChange");
}

void Component::UserEditText(const std::string& text) {
    text_ = spec_.kind == Kind::MaskEdit ? MaskText(spec_.mask, text) : text;
    if (spec_.kind == Kind::ComboBox) {
        itemIndex_ = -1;
        // When several items equal the text, the last one is chosen.
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i] == text_) itemIndex_ = static_cast<int>(i);
    }
    Fire("OnChange");
}

void Component::UserSelectTab(int index) {
    if (index < 0 || index >= static_cast<int>(children_.size())) return;
    // OnChange fires even when the same tab is chosen again.
    activePage_ = index;
    Fire("OnChange");
}

void Component::TimerTick() {
    if (spec_.kind == Kind::Timer && enabled_) Fire("OnTimer");
}

Form::Form(const ComponentSpec& layout) : Component(layout, nullptr, nullptr) {
    // The form starts hidden and is realized only after its whole component tree exists.
    if (layout.kind != Kind::Form) throw LayoutError(layout.name + ": not a form");
    SetVisible(false);
    CurrentDriver().Realize(*this);
}

Form::~Form() {
    // Peers first: they point into the components.
    CurrentDriver().Unrealize(*this);
    ForEach([](Component& c) { c.SetPeer(nullptr); });
}

std::unique_ptr<Form> Form::FromResource(const std::string& file) {
    return std::make_unique<Form>(LoadLayout(resources::Path("layouts/" + file)));
}

Component* Form::Find(const std::string& name) {
    Component* found = nullptr;
    ForEach([&](Component& c) {
        // The first match in pre-order wins, though the walk still visits the rest.
        if (!found && c.Name() == name) found = &c;
    });
    return found;
}

Component& Form::Get(const std::string& name, Kind kind) {
    Component* c = Find(name);
    if (!c) throw LayoutError(Name() + ": the layout has no " + name);
    if (c->GetKind() != kind)
        throw LayoutError(Name() + ": " + name + " is a " + KindName(c->GetKind()) + ", not a " + KindName(kind));
    return *c;
}

// The first unknown handler name throws, and the bindings made before it stay in place.
void Form::Bind(const std::map<std::string, Handler>& handlers) {
    ForEach([&](Component& c) {
        for (const auto& [event, handlerName] : c.Spec().events) {
            const auto it = handlers.find(handlerName);
            if (it == handlers.end())
                throw LayoutError(Name() + ": " + c.Name() + "." + event + " names " + handlerName +
                                  ", which the window does not have");
            c.On(event, it->second);
        }
    });
}

void Form::Show() {
    // Show does not check showing_, so calling it again fires OnShow and OnActivate once more.
    result_ = ModalResult::None;
    showing_ = true;
    SetVisible(true);
    CurrentDriver().Show(*this);
    Fire("OnShow");
    Fire("OnActivate");
}

ModalResult Form::ShowModal() {
    // A form that is already showing returns None. If an OnShow or OnActivate handler closes the
    // form, RunModal is skipped and Close's result is returned.
    if (showing_) return ModalResult::None;
    result_ = ModalResult::None;
    showing_ = true;
    modal_ = true;
    SetVisible(true);
    Fire("OnShow");
    Fire("OnActivate");
    if (showing_) CurrentDriver().RunModal(*this);
    modal_ = false;
    return result_;
}

void Form::Close(ModalResult result) {
    if (!showing_) return;
    result_ = result;
    // OnClose runs while the form still counts as showing and result_ already holds the reason. A
    // second Close does nothing.
    Fire("OnClose");
    showing_ = false;
    SetVisible(false);
    if (modal_) CurrentDriver().EndModal(*this);
    else CurrentDriver().Hide(*this);
}

} // namespace torvane::platform::forms

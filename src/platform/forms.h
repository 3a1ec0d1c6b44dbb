#pragma once
// Windows and their components, independent of any toolkit. A form is built
// from its layout file; the window class of the core finds its components by
// name and binds its handlers by name. The backend in use (wxWidgets, Win32,
// or the headless one of the tests) makes the native controls and keeps them
// in step with the components: the core sets properties here, the backend is
// told of each change through the component's peer, and reports what the
// person does through the User* operations, which fire the bound handlers.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/layout.h"

namespace torvane::platform::forms {

enum class ModalResult { None, Ok, Cancel };

// What changed on a component, for its peer.
enum class Change {
    Caption,
    Text,
    Enabled,
    Visible,
    BackgroundColour,
    Items,
    ItemIndex,
    Checked,
    LineAdded,
    LinesCleared,
    ActivePage,
    Navigate,
    GoBack,
    GoForward,
};

class Component;
class Form;

// The backend's side of a component.
class Peer {
public:
    virtual ~Peer() = default;
    virtual void Changed(Component& component, Change what) = 0;
};

class Component {
public:
    using Handler = std::function<void()>;

    Component(const ComponentSpec& spec, Component* parent, Form* form);
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    Kind GetKind() const { return spec_.kind; }
    const std::string& Name() const { return spec_.name; }
    // The layout as loaded (geometry, fonts, colours, tab order, events).
    const ComponentSpec& Spec() const { return spec_; }
    Component* Parent() const { return parent_; }
    Form& OwnerForm() const { return *form_; }
    const std::vector<std::unique_ptr<Component>>& Children() const { return children_; }
    // This component and everything below it, depth first, in layout order.
    void ForEach(const std::function<void(Component&)>& visit);

    int Left() const { return spec_.left; }
    int Top() const { return spec_.top; }
    int Width() const { return spec_.width; }
    int Height() const { return spec_.height; }

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    // Whether a person could use it now: it and every parent visible and
    // enabled, and (inside a tab control) on the chosen tab.
    bool Reachable() const;

    Colour GetColour() const { return colour_; }
    void SetColour(Colour colour);
    // The colour shown behind its text: its own, else its nearest coloured
    // parent's (a label has none of its own), else the button face.
    Colour BackgroundColour() const;
    // Its font: its own, else its nearest parent's; null when none has one.
    const Font* EffectiveFont() const;

    // Edit, MaskEdit, ComboBox: the text in the field. A masked field holds
    // one character per mask position, unfilled ones as blanks.
    const std::string& Text() const { return text_; }
    void SetText(const std::string& text);

    bool Checked() const { return checked_; }
    void SetChecked(bool checked);

    // ComboBox: entries and the chosen position (-1: none); choosing an entry
    // puts it into the text.
    const std::vector<std::string>& Items() const { return items_; }
    void SetItems(std::vector<std::string> items);
    int ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int index);

    // Memo: its lines.
    const std::vector<std::string>& Lines() const { return lines_; }
    void AddLine(const std::string& line);
    void ClearLines();

    // PageControl: the chosen tab.
    int ActivePageIndex() const { return activePage_; }
    void SetActivePageIndex(int index);

    // Timer: fires OnTimer every Interval ms while enabled.
    int Interval() const { return spec_.interval; }

    // WebBrowser. Back and forward go by the browser's own history, which
    // also holds the pages reached by links; the history kept here is only
    // of the addresses asked for, for a backend without a browser.
    void Navigate(const std::string& url);
    void GoBack();
    void GoForward();
    const std::string& LocationURL() const { return history_.empty() ? empty_ : history_[historyPos_]; }
    bool CanGoBack() const { return historyPos_ > 0; }
    bool CanGoForward() const { return historyPos_ + 1 < history_.size(); }

    // Handlers by event name ("OnClick", "OnTimer", "OnShow", ...).
    void On(const std::string& event, Handler handler) { handlers_[event] = std::move(handler); }
    bool Handles(const std::string& event) const { return handlers_.count(event) != 0; }
    // Runs the handler, if any. An error escaping it is shown in the error box
    // and goes no further: the program keeps running.
    void Fire(const std::string& event);

    // What a person does, reported by the backend (and played by tests). Each
    // updates the component as the control already shows it, then fires.
    void UserClick();                          // buttons, labels, panels; check boxes toggle
    void UserSelect(int index);                // ComboBox: an entry chosen
    void UserEditText(const std::string& text);  // Edit, MaskEdit, editable ComboBox
    void UserSelectTab(int index);             // PageControl
    void TimerTick();                          // Timer: one interval has passed

    Peer* GetPeer() const { return peer_.get(); }
    void SetPeer(std::unique_ptr<Peer> peer) { peer_ = std::move(peer); }

protected:
    void Notify(Change what);

private:
    ComponentSpec spec_;  // children moved into children_
    Component* parent_;
    Form* form_;
    std::vector<std::unique_ptr<Component>> children_;
    std::unique_ptr<Peer> peer_;
    std::map<std::string, Handler> handlers_;

    std::string caption_;
    std::string text_;
    bool enabled_;
    bool visible_;
    bool checked_;
    Colour colour_;
    std::vector<std::string> items_;
    int itemIndex_;
    std::vector<std::string> lines_;
    int activePage_ = 0;
    std::vector<std::string> history_;
    std::size_t historyPos_ = 0;
    static const std::string empty_;
};

// A window built from a layout.
class Form : public Component {
public:
    // Builds the components from `layout` and asks the backend in use to
    // make the native window (hidden).
    explicit Form(const ComponentSpec& layout);
    ~Form() override;
    // Loads resources/layouts/<file>.
    static std::unique_ptr<Form> FromResource(const std::string& file);

    // The component called `name`, which must be of `kind`; raises
    // LayoutError otherwise, so a layout and its window class cannot drift.
    Component& Get(const std::string& name, Kind kind);
    Component* Find(const std::string& name);

    // Binds every event that the layout names to the handler of that name;
    // a handler name with no method raises LayoutError.
    void Bind(const std::map<std::string, Handler>& handlers);

    int ClientWidth() const { return Spec().clientWidth; }
    int ClientHeight() const { return Spec().clientHeight; }

    // Shows the window without waiting (the main window): OnShow, then
    // OnActivate.
    void Show();
    // Shows the window modally and returns how it was closed: OnShow, then
    // OnActivate, then the backend's modal loop until Close.
    ModalResult ShowModal();
    // Closes the window with a result (the close box gives Cancel): OnClose,
    // then it is hidden and a modal loop ends.
    void Close(ModalResult result = ModalResult::Cancel);
    // The window became the active one again (the backend reports it).
    void Activated() { Fire("OnActivate"); }

    bool Showing() const { return showing_; }
    ModalResult Result() const { return result_; }

private:
    bool showing_ = false;
    bool modal_ = false;
    ModalResult result_ = ModalResult::None;
};

// The toolkit under the forms.
class Driver {
public:
    virtual ~Driver() = default;
    // Makes the native window and controls of a new form and attaches peers.
    virtual void Realize(Form& form) = 0;
    // The form is about to go away.
    virtual void Unrealize(Form& form) = 0;
    virtual void Show(Form& form) = 0;
    // Runs a modal loop until EndModal for this form.
    virtual void RunModal(Form& form) = 0;
    virtual void EndModal(Form& form) = 0;
    virtual void Hide(Form& form) = 0;
};

// The backend in use; without one installed, forms have no native window and
// a modal form closes at once with Cancel.
Driver& CurrentDriver();
void SetDriver(Driver* driver);

// The text of an integer as the masked port field shows it, and back: the
// mask "9999;1;_" holds four positions.
std::string MaskText(const std::string& mask, const std::string& text);

} // namespace torvane::platform::forms

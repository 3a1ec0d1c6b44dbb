/*
 * Builds the JSON that window tests read. Describe turns one component into an object holding the
 * fields common to every kind, plus the fields its own kind holds. Box keeps the message box that
 * is currently open. Text joins the described forms, the box and an optional dialog into one
 * indented document.
 */
#include "platform/common/window_state.h"

namespace torvane::platform::window_state {

using forms::Kind;
using nlohmann::json;

// Keys for a kind appear only on that kind, so a Button gets just the six common keys.
json Describe(const forms::Component& c) {
    json out;
    out["name"] = c.Name();
    out["kind"] = forms::KindName(c.GetKind());
    out["caption"] = c.Caption();
    out["text"] = c.Text();
    out["enabled"] = c.Enabled();
    out["visible"] = c.Visible();
    if (c.GetKind() == Kind::CheckBox) out["checked"] = c.Checked();
    if (c.GetKind() == Kind::ComboBox) {
        out["items"] = c.Items();
        out["itemIndex"] = c.ItemIndex();
    }
    if (c.GetKind() == Kind::Memo) out["lines"] = c.Lines();
    if (c.GetKind() == Kind::Panel) out["colour"] = c.GetColour();
    if (c.GetKind() == Kind::PageControl) out["activePage"] = c.ActivePageIndex();
    if (c.GetKind() == Kind::WebBrowser) out["url"] = c.LocationURL();
    return out;
}

// A null caption marks the box closed, whatever text is. A caption with a null text gives an open
// box with empty text.
void Box::Set(const std::string* caption, const std::string* text) {
    open_ = caption != nullptr;
    caption_ = caption ? *caption : "";
    text_ = text ? *text : "";
}

// A closed box is written as JSON null, not left out.
json Box::Json() const { return open_ ? json{{"caption", caption_}, {"text", text_}} : json(nullptr); }

std::string Text(const json& forms, const Box& box, const json& dialog) {
    json doc{{"forms", forms}, {"box", box.Json()}};
    // The "dialog" key is left out entirely when no dialog is given, which is the default null.
    if (!dialog.is_null()) doc["dialog"] = dialog;
    // Indents one space per level and keeps non-ASCII characters as they are. Invalid UTF-8
    // becomes U+FFFD instead of making dump throw.
    return doc.dump(1, ' ', false, json::error_handler_t::replace);
}

} // namespace torvane::platform::window_state

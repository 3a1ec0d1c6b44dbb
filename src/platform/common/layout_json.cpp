// Layout files are JSON: one object per component, its children in
// "children". Unknown keys are refused, so a misspelt property cannot be
// silently ignored by one backend and honoured by another.
#include <array>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/layout.h"

namespace torvane::platform::forms {

namespace {

using nlohmann::json;

// The one table of kinds and their layout names, searched linearly both ways by KindByName and
// KindName: a kind without an entry here reads as unknown and prints as "?".
constexpr std::array<std::pair<Kind, const char*>, 17> kKinds{{
    {Kind::Form, "Form"},
    {Kind::Panel, "Panel"},
    {Kind::Label, "Label"},
    {Kind::Button, "Button"},
    {Kind::BitBtn, "BitBtn"},
    {Kind::ComboBox, "ComboBox"},
    {Kind::Memo, "Memo"},
    {Kind::CheckBox, "CheckBox"},
    {Kind::Edit, "Edit"},
    {Kind::MaskEdit, "MaskEdit"},
    {Kind::PageControl, "PageControl"},
    {Kind::TabSheet, "TabSheet"},
    {Kind::Timer, "Timer"},
    {Kind::WebBrowser, "WebBrowser"},
    {Kind::ColorDialog, "ColorDialog"},
    {Kind::OpenDialog, "OpenDialog"},
    {Kind::HttpClient, "HttpClient"},
}};

// Every key a component object may hold; ReadComponent refuses any other before reading any value.
// The keys inside "font" are checked by ReadFont instead.
const std::set<std::string> kKeys = {
    "kind",    "name",      "bounds",   "autoSize",   "align",    "caption",  "text",
    "color",   "fontColor", "font",     "enabled",    "visible",  "readOnly", "checked",
    "tabOrder", "items",    "itemIndex", "itemHeight", "style",   "mask",     "maxLength",
    "interval", "picture",  "filter",   "scrollBars", "wordWrap", "client",   "border",
    "hint",    "events",  "children",
};

// Every parse error leaves as a LayoutError "where: what", where being the source name followed by
// a component path or name.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
    throw LayoutError(where + ": " + what);
}

// "btnface", "#RRGGBB" or [r, g, b].
Colour ReadColour(const json& v, const std::string& where) {
    // A string must be exactly "btnface" or '#' with six more characters, so "#00FF80" gives
    // Rgb(0, 255, 128).
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        if (s == "btnface") return kBtnFace;
        if (s.size() == 7 && s[0] == '#') {
            unsigned long rgb = 0;
            try {
                std::size_t used = 0;
                // used counts the characters stoul consumed, so a trailing non-hex character as in
                // "#12345G" is refused; when no hex digit leads, stoul's invalid_argument is
                // caught as a logic_error.
                rgb = std::stoul(s.substr(1), &used, 16);
                if (used != 6) Fail(where, "bad colour " + s);
            } catch (const std::logic_error&) {
                Fail(where, "bad colour " + s);
            }
            return Rgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
        }
        Fail(where, "bad colour " + s);
    }
    if (v.is_array() && v.size() == 3) {
        unsigned c[3];
        for (std::size_t i = 0; i < 3; ++i) {
            // Each component must be a JSON integer from 0 to 255, checked as an int before it is
            // read as unsigned.
            if (!v[i].is_number_integer() || v[i].get<int>() < 0 || v[i].get<int>() > 255)
                Fail(where, "bad colour component");
            c[i] = v[i].get<unsigned>();
        }
        return Rgb(c[0], c[1], c[2]);
    }
    Fail(where, "a colour is \"btnface\", \"#RRGGBB\" or [r, g, b]");
}

// Only name, fallback, height, bold and charset are allowed; a value of the wrong JSON type throws
// json::exception from get, which ReadComponent's handler reports against the component.
Font ReadFont(const json& v, const std::string& where) {
    if (!v.is_object()) Fail(where, "font must be an object");
    Font f;
    for (const auto& [key, value] : v.items()) {
        if (key == "name") f.name = value.get<std::string>();
        else if (key == "fallback") f.fallback = value.get<std::vector<std::string>>();
        else if (key == "height") f.height = value.get<int>();
        else if (key == "bold") f.bold = value.get<bool>();
        else if (key == "charset") f.charset = value.get<std::string>();
        else Fail(where, "unknown font key " + key);
    }
    return f;
}

// path is the chain of parent names, used in errors only until the component's own name is known;
// from then on, errors name the component alone.
ComponentSpec ReadComponent(const json& v, const std::string& source, const std::string& path) {
    if (!v.is_object()) Fail(source + " " + path, "a component must be an object");
    // Keys are checked before anything else is read, so a misspelt key fails even in an otherwise
    // valid component.
    for (const auto& [key, value] : v.items())
        if (!kKeys.count(key)) Fail(source + " " + path, "unknown key \"" + key + "\"");

    ComponentSpec c;
    // A missing kind reads as "" and fails as unknown; a missing or empty name fails too.
    const std::string kindName = v.value("kind", "");
    const auto kind = KindByName(kindName);
    if (!kind) Fail(source + " " + path, "unknown kind \"" + kindName + "\"");
    c.kind = *kind;
    c.name = v.value("name", "");
    if (c.name.empty()) Fail(source + " " + path, "a component needs a name");
    const std::string where = source + " " + c.name;

    // Absent keys take the defaults below (enabled, visible and wordWrap true, tabOrder and
    // itemIndex -1, the rest empty, false or 0); a present key of the wrong type throws
    // json::exception, reported against this component.
    try {
        if (v.contains("bounds")) {
            const auto b = v.at("bounds").get<std::vector<int>>();
            if (b.size() != 4) Fail(where, "bounds are [left, top, width, height]");
            c.left = b[0];
            c.top = b[1];
            c.width = b[2];
            c.height = b[3];
        }
        if (v.contains("client")) {
            const auto b = v.at("client").get<std::vector<int>>();
            if (b.size() != 2) Fail(where, "client is [width, height]");
            c.clientWidth = b[0];
            c.clientHeight = b[1];
        }
        c.autoSize = v.value("autoSize", false);
        c.align = v.value("align", "");
        c.caption = v.value("caption", "");
        c.text = v.value("text", "");
        if (v.contains("color")) c.colour = ReadColour(v.at("color"), where);
        if (v.contains("fontColor")) c.fontColour = ReadColour(v.at("fontColor"), where);
        if (v.contains("font")) c.font = ReadFont(v.at("font"), where);
        c.enabled = v.value("enabled", true);
        c.visible = v.value("visible", true);
        c.readOnly = v.value("readOnly", false);
        c.checked = v.value("checked", false);
        c.tabOrder = v.value("tabOrder", -1);
        if (v.contains("items")) c.items = v.at("items").get<std::vector<std::string>>();
        c.itemIndex = v.value("itemIndex", -1);
        c.itemHeight = v.value("itemHeight", 0);
        c.style = v.value("style", "");
        c.mask = v.value("mask", "");
        c.maxLength = v.value("maxLength", 0);
        c.interval = v.value("interval", 0);
        c.picture = v.value("picture", "");
        c.filter = v.value("filter", "");
        c.hint = v.value("hint", "");
        c.scrollBars = v.value("scrollBars", false);
        c.wordWrap = v.value("wordWrap", true);
        c.border = v.value("border", "");
        if (v.contains("events")) c.events = v.at("events").get<std::map<std::string, std::string>>();
    } catch (const json::exception& e) {
        Fail(where, e.what());
    }
    // Checked once items are read: -1 always passes, anything else must index items, so with three
    // items 0 to 2 pass and 3 fails.
    if (c.itemIndex < -1 || c.itemIndex >= static_cast<int>(c.items.size()))
        Fail(where, "itemIndex outside the items");

    // Children are read depth first in list order, each given this component's name appended to
    // the path.
    if (v.contains("children")) {
        const json& kids = v.at("children");
        if (!kids.is_array()) Fail(where, "children must be a list");
        for (std::size_t i = 0; i < kids.size(); ++i)
            c.children.push_back(ReadComponent(kids[i], source, path + "/" + c.name));
    }
    return c;
}

// Names must be unique across the whole tree, not only among siblings; the walk is depth first and
// fails on the second use of a name.
void CheckUniqueNames(const ComponentSpec& c, std::set<std::string>& seen, const std::string& source) {
    if (!seen.insert(c.name).second) Fail(source, "two components are called " + c.name);
    for (const auto& child : c.children) CheckUniqueNames(child, seen, source);
}

} // namespace

std::optional<Kind> KindByName(const std::string& name) {
    for (const auto& [kind, text] : kKinds)
        if (name == text) return kind;
    return std::nullopt;
}

const char* KindName(Kind kind) {
    for (const auto& [k, text] : kKinds)
        if (k == kind) return text;
    return "?";
}

// JSON syntax errors become a LayoutError naming the source; then the tree is read, a Form is
// required at the top, and names must be unique.
ComponentSpec ParseLayout(const std::string& text, const std::string& sourceName) {
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::exception& e) {
        Fail(sourceName, e.what());
    }
    ComponentSpec root = ReadComponent(doc, sourceName, "");
    if (root.kind != Kind::Form) Fail(sourceName, "the top component must be a Form");
    std::set<std::string> seen;
    CheckUniqueNames(root, seen, sourceName);
    return root;
}

// The file is read in binary, so its bytes reach the JSON parser unchanged, and its path is what
// the errors name.
ComponentSpec LoadLayout(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    if (!in) throw LayoutError(hostPath + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return ParseLayout(text.str(), hostPath);
}

} // namespace torvane::platform::forms

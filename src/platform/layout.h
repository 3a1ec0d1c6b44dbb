#pragma once
// A window's layout as data: a tree of components read from a file in the
// resources (resources/layouts/*.json), the same file for every backend.
// Nothing here is code: handlers are named, and bound by the window class.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace torvane::platform::forms {

// A colour as the windows store it: red in the lowest byte (0x00BBGGRR).
using Colour = std::uint32_t;
// The system's button-face colour (a system colour, not an RGB value).
inline constexpr Colour kBtnFace = 0x8000000Fu;
inline constexpr Colour Rgb(unsigned r, unsigned g, unsigned b) { return r | (g << 8) | (b << 16); }

enum class Kind {
    Form,
    Panel,        // a plain panel; may show a caption and a colour, may react to a click
    Label,
    Button,
    BitBtn,       // a push button with a picture above its caption
    ComboBox,     // a drop-down list; editable unless its style is "dropDownList"
    Memo,         // multi-line text box
    CheckBox,
    Edit,         // one-line text field
    MaskEdit,     // one-line text field with an edit mask
    PageControl,  // tab control; its children are TabSheets
    TabSheet,
    Timer,
    WebBrowser,
    ColorDialog,  // non-visual: the system colour dialog
    OpenDialog,   // non-visual: the system file-open dialog
    HttpClient,   // non-visual: the window's HTTP client
};

struct Font {
    std::string name;                   // the face the layout asks for
    std::vector<std::string> fallback;  // faces to use where it is missing, in order
    int height = 12;                    // pixels
    bool bold = false;
    std::string charset;                // "shiftjis", informative

    // The face to use: the layout's if the system has it, else the first
    // fallback it has; empty when it has none of them.
    template <class SystemHas>
    std::string FaceToUse(SystemHas systemHas) const {
        if (!name.empty() && systemHas(name)) return name;
        for (const std::string& face : fallback)
            if (!face.empty() && systemHas(face)) return face;
        return {};
    }
};

struct ComponentSpec {
    Kind kind = Kind::Panel;
    std::string name;
    // Position and size inside the parent (a form: its position on the
    // screen and its outer size; see clientWidth/clientHeight).
    int left = 0, top = 0, width = 0, height = 0;
    bool autoSize = false;  // labels without a given size
    std::string align;      // "", "top", "client"
    std::string caption;
    std::string text;
    std::optional<Colour> colour;
    std::optional<Colour> fontColour;
    std::optional<Font> font;  // inherited from the parent when absent
    bool enabled = true;
    bool visible = true;
    bool readOnly = false;
    bool checked = false;
    int tabOrder = -1;  // -1: not a tab stop
    std::vector<std::string> items;
    int itemIndex = -1;
    int itemHeight = 0;
    std::string style;    // ComboBox: "dropDown" (editable) or "dropDownList"
    std::string mask;     // MaskEdit: "9999;1;_"
    int maxLength = 0;
    int interval = 0;     // Timer, ms
    std::string picture;  // BitBtn: a resource file
    std::string filter;   // OpenDialog
    std::string hint;     // the tooltip shown when the pointer rests on the control
    bool scrollBars = false;
    bool wordWrap = true;
    // Forms only.
    int clientWidth = 0, clientHeight = 0;
    std::string border;  // "dialog" (fixed, no minimise/maximise) or "sizeable"
    // Event name ("OnClick", "OnShow", "OnTimer", ...) -> handler name.
    std::map<std::string, std::string> events;
    std::vector<ComponentSpec> children;
};

class LayoutError : public std::runtime_error {
public:
    explicit LayoutError(const std::string& message) : std::runtime_error(message) {}
};

// Reads a layout; raises LayoutError naming the file and the fault.
ComponentSpec LoadLayout(const std::string& hostPath);
ComponentSpec ParseLayout(const std::string& json, const std::string& sourceName = "layout");
// Kind by its layout name ("Button", "ComboBox", ...); nullopt when unknown.
std::optional<Kind> KindByName(const std::string& name);
const char* KindName(Kind kind);

} // namespace torvane::platform::forms

// Layout files and the component model: a broken layout is refused with a
// message that names the fault; a window class and its layout cannot drift
// apart; what a person can reach.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/forms.h"
#include "platform/headless/scripted_driver.h"
#include "platform/headless/scripted_ui.h"

namespace torvane::platform::forms {
namespace {

namespace person = headless::person;

// Returns the message of the LayoutError that ParseLayout throws, or an empty string when the
// layout parses. Other exception types are not caught and reach the test. The second argument is
// the file name, which the last case finds in the message.
std::string ParseError(const std::string& json) {
    try {
        ParseLayout(json, "t.json");
    } catch (const LayoutError& e) {
        return e.what();
    }
    return "";
}

TEST(LayoutFile, FaultsAreRefusedWithTheirReason) {
    struct Case {
        const char* json;
        const char* reason;  // part of the message
    };
    // Each reason only needs to appear somewhere in the message. For example, "colour" is refused
    // as an unknown key while "color" is the accepted spelling, and the caption case shows that
    // the message names both the file and the component.
    const Case cases[] = {
        {"", "parse error"},
        {"[]", "must be an object"},
        {R"({"kind":"Panel","name":"P"})", "the top component must be a Form"},
        {R"({"kind":"Form"})", "needs a name"},
        {R"({"kind":"Window","name":"F"})", "unknown kind \"Window\""},
        {R"({"kind":"Form","name":"F","colour":"#FFFFFF"})", "unknown key \"colour\""},
        {R"({"kind":"Form","name":"F","color":"#FFFFF"})", "bad colour"},
        {R"({"kind":"Form","name":"F","color":[0,0,256]})", "bad colour component"},
        {R"({"kind":"Form","name":"F","bounds":[1,2,3]})", "bounds are"},
        {R"({"kind":"Form","name":"F","children":[{"kind":"Label","name":"F"}]})", "two components are called F"},
        {R"({"kind":"Form","name":"F","children":[{"kind":"ComboBox","name":"C","items":["a"],"itemIndex":1}]})",
         "itemIndex outside"},
        {R"({"kind":"Form","name":"F","font":{"size":12}})", "unknown font key size"},
        {R"({"kind":"Form","name":"F","caption":7})", "t.json F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // ParseError runs a second time only to print the whole message when the substring is not
        // found.
        EXPECT_NE(ParseError(c.json).find(c.reason), std::string::npos) << ParseError(c.json);
    }
    // A colour may also be given by name, here "btnface", and an empty children array is allowed,
    // so this layout parses.
    EXPECT_EQ(ParseError(R"({"kind":"Form","name":"F","color":"btnface","children":[]})"), "");
}

// This layout is shared by three tests. The form binds OnShow to "Shown" and the button binds
// OnClick to "Go". The mask "9999" gives four positions. Each of the page control's two tabs holds
// one button.
constexpr const char* kLayout = R"({
  "kind": "Form", "name": "F", "caption": "T", "events": { "OnShow": "Shown" },
  "children": [
    { "kind": "Button", "name": "B", "caption": "go", "events": { "OnClick": "Go" } },
    { "kind": "MaskEdit", "name": "M", "mask": "9999;1;_" },
    { "kind": "PageControl", "name": "P", "children": [
      { "kind": "TabSheet", "name": "T0", "children": [ { "kind": "Button", "name": "B0" } ] },
      { "kind": "TabSheet", "name": "T1", "children": [ { "kind": "Button", "name": "B1" } ] } ] }
  ] })";

TEST(Form, HandlersAndComponentsAreFoundByName) {
    Form form(ParseLayout(kLayout));
    int clicks = 0;
    // Bind refuses a map that lacks any handler name the layout uses.
    EXPECT_THROW(form.Bind({{"Go", [&] { ++clicks; }}}), LayoutError);  // "Shown" missing
    form.Bind({{"Go", [&] { ++clicks; }}, {"Shown", [] {}}});
    // Get checks the kind as well as the name: "B" exists but is a Button.
    EXPECT_THROW(form.Get("B", Kind::Label), LayoutError);
    EXPECT_THROW(form.Get("X", Kind::Button), LayoutError);

    // Of the three clicks, only the one after Show and before disabling reaches the handler, so
    // the count ends at 1.
    EXPECT_FALSE(person::Click(form, "B"));  // the window is not shown yet
    form.Show();
    EXPECT_TRUE(person::Click(form, "B"));
    form.Get("B", Kind::Button).SetEnabled(false);
    EXPECT_FALSE(person::Click(form, "B"));
    EXPECT_EQ(clicks, 1);

    // Only the chosen tab's controls are within reach.
    EXPECT_TRUE(person::Click(form, "B0"));
    EXPECT_FALSE(person::Click(form, "B1"));
    EXPECT_TRUE(person::SelectTab(form, "P", 1));
    EXPECT_FALSE(person::Click(form, "B0"));
    EXPECT_TRUE(person::Click(form, "B1"));
}

// What every backend draws with: the colour behind a component's text and
// its font come from the nearest component that has one; a label has no
// colour of its own to give; the face is the first one the system has.
TEST(Form, BackgroundFontAndFace) {
    // Colours here are given as three components and end up in the order these cases show:
    // [0,0,255] becomes 0xFF0000u.
    Form form(ParseLayout(R"({"kind":"Form","name":"F",
      "font":{"name":"Wanted","fallback":["Second","Third"],"height":12},
      "children":[
        {"kind":"Panel","name":"Blue","color":[0,0,255],"children":[
          {"kind":"Label","name":"L","color":[255,0,0]},
          {"kind":"Panel","name":"Inner","font":{"name":"Own","height":9},"children":[
            {"kind":"Button","name":"B"}]}]},
        {"kind":"Button","name":"Plain"}]})"));
    const struct {
        const char* name;
        Colour background;
        const char* font;
    } cases[] = {
        {"Blue", 0xFF0000u, "Wanted"},
        {"L", 0xFF0000u, "Wanted"},  // the label's own colour is its text's
        {"B", 0xFF0000u, "Own"},
        {"Plain", kBtnFace, "Wanted"},
    };
    // "L" gets Blue's colour even though it has its own. "Plain" has no coloured ancestor below
    // the form, so it falls back to kBtnFace.
    for (const auto& c : cases) {
        Component& component = *form.Find(c.name);
        EXPECT_EQ(component.BackgroundColour(), c.background) << c.name;
        ASSERT_NE(component.EffectiveFont(), nullptr) << c.name;
        EXPECT_EQ(component.EffectiveFont()->name, c.font) << c.name;
    }

    const Font& font = *form.EffectiveFont();
    // has turns a set of face names into a predicate that answers whether the system has a face;
    // the set is copied into the returned lambda.
    const auto has = [](std::set<std::string> faces) { return [faces](const std::string& f) { return faces.count(f) != 0; }; };
    // FaceToUse tries the font's name first, then the fallbacks in order. It returns an empty
    // string when no candidate is available.
    EXPECT_EQ(font.FaceToUse(has({"Wanted", "Second"})), "Wanted");
    EXPECT_EQ(font.FaceToUse(has({"Third", "Second"})), "Second");
    EXPECT_EQ(font.FaceToUse(has({"Other"})), "");
}

TEST(Form, MaskedFieldHoldsOneCharacterPerPosition) {
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {{"8080", "8080"}, {"80", "80  "}, {"", "    "}, {"123456", "1234"}, {"a1-2", " 1 2"}};
    Form form(ParseLayout(kLayout));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        form.Get("M", Kind::MaskEdit).SetText(c.typed);
        EXPECT_EQ(form.Get("M", Kind::MaskEdit).Text(), c.shown);
    }
}

TEST(Form, AnErrorInAHandlerIsShownAndGoesNoFurther) {
    // ScopedUi routes messages to ScriptedUi, which records each one in shown instead of
    // displaying it.
    headless::ScriptedUi ui;
    headless::ScopedUi scope(ui);
    Form form(ParseLayout(kLayout));
    form.Bind({{"Go", [] { throw std::runtime_error("disk on fire"); }}, {"Shown", [] {}}});
    form.Show();
    // The click still counts as delivered; the handler's exception turns into exactly one message
    // with the caption "Error" and the exception's text.
    EXPECT_TRUE(person::Click(form, "B"));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].caption, "Error");
    EXPECT_EQ(ui.shown[0].text, "disk on fire");
}

TEST(Form, ModalResultsAndEventOrder) {
    // ScopedDriver makes the scripted driver run modal loops. WhenShown acts on the first showing
    // only, as the second result shows.
    headless::ScriptedDriver driver;
    headless::ScopedDriver scope(driver);
    Form form(ParseLayout(R"({"kind":"Form","name":"F",
        "events":{"OnShow":"S","OnActivate":"A","OnClose":"C"}})"));
    std::string events;
    form.Bind({{"S", [&] { events += "S"; }}, {"A", [&] { events += "A"; }}, {"C", [&] { events += "C"; }}});
    driver.WhenShown("F", [](Form& f) { f.Close(ModalResult::Ok); });
    EXPECT_EQ(form.ShowModal(), ModalResult::Ok);
    EXPECT_EQ(form.ShowModal(), ModalResult::Cancel);  // nobody there: Escape
    // Each ShowModal fires OnShow, then OnActivate, then OnClose, once per showing.
    EXPECT_EQ(events, "SACSAC");
    EXPECT_FALSE(form.Showing());
}

} // namespace
} // namespace torvane::platform::forms

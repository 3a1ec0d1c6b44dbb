#pragma once
// The window tests' description of the program (TORVANE_TEST_STATE): the
// part the window model knows, which every desktop backend writes alike; the
// backend adds where each control really is on the screen.
#include <string>

#include <nlohmann/json.hpp>

#include "platform/forms.h"

namespace torvane::platform::window_state {

// What a component shows: name, kind, caption, text, enabled, visible, and
// what its kind holds (a check, entries, lines, a panel's colour, the chosen
// tab, the address).
nlohmann::json Describe(const forms::Component& c);

// The message box that is open, if any.
class Box {
public:
    // Open (its caption and text) or closed (nullptr).
    void Set(const std::string* caption, const std::string* text);
    nlohmann::json Json() const;

private:
    bool open_ = false;
    std::string caption_, text_;
};

// The whole description as the file holds it, with the system dialog that is
// open (its kind and what it was given) when there is one; bytes that are not
// UTF-8 (Shift-JIS texts) are replaced.
std::string Text(const nlohmann::json& forms, const Box& box, const nlohmann::json& dialog = nullptr);

} // namespace torvane::platform::window_state

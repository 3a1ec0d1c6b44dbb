#pragma once
// Where a window's components sit, checked against a table from the window's
// design: one row per component, its kind and its bounds.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "platform/forms.h"

namespace torvane::test {

struct Placed {
    const char* name;
    platform::forms::Kind kind;
    int left, top, width, height;
};

inline void ExpectPlaced(platform::forms::Form& form, std::initializer_list<Placed> table) {
    for (const Placed& p : table) {
        SCOPED_TRACE(p.name);
        const auto& c = form.Get(p.name, p.kind);
        EXPECT_EQ((std::vector<int>{c.Left(), c.Top(), c.Width(), c.Height()}),
                  (std::vector<int>{p.left, p.top, p.width, p.height}));
    }
}

} // namespace torvane::test

#include "platform/headless/scripted_ui.h"

namespace torvane::platform::headless {

bool ScriptedUi::AskOkCancel(const std::string& caption, const std::string& text) {
    shown.push_back({caption, text});
    if (answers_.empty()) return false;
    bool ok = answers_.front();
    answers_.pop_front();
    return ok;
}

void ScriptedUi::ProcessMessages() { ++pumps; }

std::vector<std::string> ScriptedUi::messages() const {
    std::vector<std::string> out;
    for (const auto& s : shown) out.push_back(s.text);
    return out;
}

} // namespace torvane::platform::headless

/*
 * Records each request made of the Ui and answers it from queues a test fills beforehand. Messages
 * and questions both go into shown, whose texts messages() returns. Every queue is used front
 * first, and an empty one means the person cancelled. The onMessage and onPump hooks let a test
 * act while messages appear or pumps run.
 */
#include "platform/headless/scripted_ui.h"

namespace torvane::platform::headless {

bool ScriptedUi::AskOkCancel(const std::string& caption, const std::string& text) {
    shown.push_back({caption, text});
    // The question is recorded even when no answer is queued, and then it counts as Cancel.
    if (answers_.empty()) return false;
    bool ok = answers_.front();
    answers_.pop_front();
    return ok;
}

void ScriptedUi::ShowMessage(const std::string& text) {
    // An empty caption marks a plain message rather than a question.
    shown.push_back({"", text});
    if (onMessage) onMessage(text);
}

void ScriptedUi::ProcessMessages() {
    // Counted before the hook, so the hook's first call sees 1.
    ++pumps;
    if (onPump) onPump(pumps);
}

bool ScriptedUi::ChooseColor(std::uint32_t& colour) {
    ++colourDialogs;
    std::optional<std::uint32_t> choice;
    if (!colours_.empty()) {
        choice = colours_.front();
        colours_.pop_front();
    }
    // Every dialog is counted, even a cancelled one. When it is cancelled, colour keeps its old
    // value.
    if (!choice) return false;
    lastColour_ = *choice;
    colour = lastColour_;
    return true;
}

bool ScriptedUi::ChooseFile(const std::string& filter, std::string& path) {
    fileFilters.push_back(filter);
    if (files_.empty()) return false;
    FileChoice choice = std::move(files_.front());
    files_.pop_front();
    // The queued choice sets both the result and the path.
    return choice(filter, path);
}

std::vector<std::string> ScriptedUi::messages() const {
    std::vector<std::string> out;
    for (const auto& s : shown) out.push_back(s.text);
    return out;
}

} // namespace torvane::platform::headless

#pragma once
// The headless backend the tests drive: a person at the keyboard played from
// a script. Answers are queued; what the tool showed is recorded.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.h"
#include "platform/ui.h"

namespace torvane::platform::headless {

class ScriptedUi : public Ui {
public:
    struct Shown {
        std::string caption;  // "" for a plain message box
        std::string text;
    };

    // The next questions are answered with these (true = OK); a question with
    // no queued answer is answered Cancel.
    void QueueAnswer(bool ok) { answers_.push_back(ok); }

    // The person's choice in the next colour dialog (nullopt: Cancel).
    void QueueColour(std::optional<std::uint32_t> colour) { colours_.push_back(colour); }
    // The person's doing in the next file dialog: given the filter, return
    // true with a path to confirm (it may also change the current directory,
    // as the system dialog may), false to cancel.
    using FileChoice = std::function<bool(const std::string& filter, std::string& path)>;
    void QueueFile(FileChoice choice) { files_.push_back(std::move(choice)); }

    void ShowMessage(const std::string& text) override;
    bool AskOkCancel(const std::string& caption, const std::string& text) override;
    void ProcessMessages() override;
    void Beep() override { ++beeps; }
    void ShowError(const std::string& text) override { shown.push_back({"Error", text}); }
    bool ChooseColor(std::uint32_t& colour) override;
    bool ChooseFile(const std::string& filter, std::string& path) override;

    std::vector<Shown> shown;
    int beeps = 0;
    int pumps = 0;
    // Called at every ProcessMessages with its running count (from 1).
    std::function<void(int)> onPump;
    // Called when a plain message box is shown (the window behind it loses
    // and later regains the focus).
    std::function<void(const std::string&)> onMessage;
    std::vector<std::string> fileFilters;  // the filter of each file dialog shown
    int colourDialogs = 0;
    // The texts shown, in order.
    std::vector<std::string> messages() const;

private:
    std::deque<bool> answers_;
    std::deque<std::optional<std::uint32_t>> colours_;
    std::deque<FileChoice> files_;
    std::uint32_t lastColour_ = 0;  // the dialog opens with the colour confirmed last
};

// A shell that records what it was asked to open and answers as told.
class RecordingShell : public Shell {
public:
    struct Call {
        std::string file;
        std::string parameters;
    };
    bool Open(const std::string& file, const std::string& parameters) override {
        calls.push_back({file, parameters});
        if (onOpen) onOpen();
        return succeed;
    }
    std::vector<Call> calls;
    // Run at each start (to look at the world as the started program would).
    std::function<void()> onOpen;
    bool succeed = true;
};

// Installs a backend for the lifetime of the object.
class ScopedUi {
public:
    explicit ScopedUi(Ui& ui) { SetUi(&ui); }
    ~ScopedUi() { SetUi(nullptr); }
    ScopedUi(const ScopedUi&) = delete;
    ScopedUi& operator=(const ScopedUi&) = delete;
};
class ScopedShell {
public:
    explicit ScopedShell(Shell& shell) { SetShell(&shell); }
    ~ScopedShell() { SetShell(nullptr); }
    ScopedShell(const ScopedShell&) = delete;
    ScopedShell& operator=(const ScopedShell&) = delete;
};

} // namespace torvane::platform::headless

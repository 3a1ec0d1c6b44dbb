#pragma once
// A private X server for window-system tests, and the desktop program on it.
//
//   XServer x;                                  // Xvfb on a free display
//   Desktop app(x, work, {{"TORVANE_PREFIX", prefix}});
//   auto state = app.WaitFor([](const Json& s) { ... }, "the main window");
//   x.Click(cx, cy);  x.Keys({"Down", "Return"});
//
// The program keeps a description of its windows in a file (TORVANE_TEST_STATE);
// tests read it to check the layout and to aim their clicks. Everything is
// polled with generous timeouts; nothing is timed.
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace torvane::test {

using Json = nlohmann::json;

class XServer {
public:
    // With `windowManager`, openbox runs on the display too, framing and
    // placing the windows as on a desktop.
    explicit XServer(bool windowManager = false);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool Ok() const { return !display_.empty(); }
    const std::string& Display() const { return display_; }

    // xdotool and friends on this display; the output of the command.
    std::string Tool(const std::vector<std::string>& args) const;
    // Moves the pointer there and clicks the left button.
    void Click(int x, int y) const;
    void MovePointer(int x, int y) const;
    void Keys(const std::vector<std::string>& keys) const;
    // Types the text as keystrokes.
    void Type(const std::string& text) const;
    // The close box of a window's title bar, as a window manager passes it
    // on: WM_DELETE_WINDOW (there is no window manager here to click).
    void CloseBox(const std::string& window) const;
    // Top-level windows whose title matches the regular expression, mapped ones only.
    std::vector<std::string> Windows(const std::string& titleRegex) const;
    // x, y, width, height of a window (xwininfo).
    std::vector<int> Geometry(const std::string& window) const;
    // The screen as a PNG; the part given by x, y, w, h when given.
    bool Screenshot(const std::string& pngPath, const std::vector<int>& crop = {}) const;
    // A part of the screen as drawn: x, y, w, h; rows of RGB triples.
    std::string Pixels(int x, int y, int w, int h) const;

private:
    pid_t pid_ = -1;
    pid_t wmPid_ = -1;
    std::string display_;
};

class Desktop {
public:
    // Starts `program` (the built torvane) in `cwd` with the extra environment.
    Desktop(const XServer& x, const std::string& program, const std::string& cwd,
            const std::map<std::string, std::string>& env);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // The program's latest description of its windows (null before the first).
    Json State() const;
    // Polls the state until `ready` holds (or the timeout passes: then the
    // last state is returned and `ok` is false).
    Json WaitFor(const std::function<bool(const Json&)>& ready, bool& ok, int timeoutMs = 30000) const;
    bool Running();
    // Waits for the program to end; its exit status, or -1 when it did not.
    int WaitExit(int timeoutMs = 15000);
    // What the program printed (standard output and error together).
    std::string Output() const;

private:
    std::string statePath_;
    std::string logPath_;
    pid_t pid_ = -1;
    int status_ = -1;
};

// Helpers on a state description.
const Json* FindForm(const Json& state, const std::string& name);
const Json* FindComponent(const Json& state, const std::string& form, const std::string& name);
bool FormShowing(const Json& state, const std::string& name);
// The centre of a shown component on the screen; false when it is not shown.
bool Centre(const Json& component, int& x, int& y);

} // namespace torvane::test

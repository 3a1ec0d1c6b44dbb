/*
 * Runs a headless X server (Xvfb, optionally with openbox), sends input and reads windows and
 * pixels by running X command-line tools with DISPLAY set, and launches the program under test as
 * a child process. That program gets a temporary state-file path in TORVANE_TEST_STATE and writes
 * its output to a temporary log. An XServer must have a display before a Desktop is built from it.
 * Tests then poll the JSON state with WaitFor and locate forms and components in it with the free
 * helper functions.
 */
#include "desktop/x_session.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace torvane::test {

namespace {

using Clock = std::chrono::steady_clock;

// The pointers point into the strings of args, so args must outlive the result; the trailing null
// is the terminator execvp requires.
std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Runs a command to its end with DISPLAY set; its standard output.
std::string Output(const std::string& display, std::vector<std::string> args) {
    // Returns an empty string if the pipe cannot be made; in the child, exit code 127 means exec
    // failed.
    int out[2];
    if (pipe(out) != 0) return "";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 2);
        close(out[0]);
        close(out[1]);
        setenv("DISPLAY", display.c_str(), 1);
        auto argv = Argv(args);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The parent must drop its copy of the write end, otherwise read never sees end-of-file and
    // the loop below never ends.
    close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    // Reaps the child so no zombie is left; its exit status is ignored and only the captured text
    // matters.
    waitpid(pid, nullptr, 0);
    return text;
}

// mkstemp creates the file empty and unique; only the path is needed, so the descriptor is closed
// right away.
std::string MakeTempFile(const char* stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) close(fd);
    return pattern;
}

} // namespace

// -displayfd hands Xvfb the write end of the pipe, and Xvfb writes the chosen display number,
// followed by a newline, to it.
XServer::XServer(bool windowManager) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // Xvfb writes the display number it chose once it accepts clients.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // Reads one byte per wakeup, with poll waking at least every 200 ms. It stops at a newline,
    // end-of-file, a read or poll error, or after 30 s. For example "99\n" gives display ":99".
    while (Clock::now() < deadline && poll(&p, 1, 200) >= 0) {
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
    // Without a display number, no window manager is started, and display_ stays empty for every
    // later tool call.
    if (!windowManager || display_.empty()) return;

    wmPid_ = fork();
    if (wmPid_ == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        setenv("DISPLAY", display_.c_str(), 1);
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Running once it has said so on the root window.
    const auto wmDeadline = Clock::now() + std::chrono::seconds(30);
    // Polls xprop every 100 ms for up to 30 s. The loop ends when the root property holds a window
    // id, or at the deadline even if openbox never came up.
    while (Clock::now() < wmDeadline &&
           Tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Stops the window manager before the server it is connected to, and reaps each process it
// started.
XServer::~XServer() {
    if (wmPid_ > 0) {
        kill(wmPid_, SIGTERM);
        waitpid(wmPid_, nullptr, 0);
    }
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

std::string XServer::Tool(const std::vector<std::string>& args) const { return Output(display_, args); }

// --sync makes xdotool wait until the pointer has actually arrived before returning.
void XServer::MovePointer(int x, int y) const {
    Tool({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)});
}

void XServer::Click(int x, int y) const {
    MovePointer(x, y);
    Tool({"xdotool", "click", "1"});
}

// Each entry is passed to xdotool as one key name, with 80 ms between keys.
void XServer::Keys(const std::vector<std::string>& keys) const {
    std::vector<std::string> args{"xdotool", "key", "--delay", "80"};
    args.insert(args.end(), keys.begin(), keys.end());
    Tool(args);
}

void XServer::Type(const std::string& text) const { Tool({"xdotool", "type", "--delay", "40", text}); }

// window is a decimal id as printed by Windows; std::stoul throws on text that is not a number.
// This sends the same WM_DELETE_WINDOW client message a window manager sends for the close button.
// XCloseDisplay flushes the request.
void XServer::CloseBox(const std::string& window) const {
    ::Display* x = XOpenDisplay(display_.c_str());
    if (!x) return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = static_cast<Window>(std::stoul(window));
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, e.xclient.window, False, NoEventMask, &e);
    XCloseDisplay(x);
}

// xdotool prints one window id per line; blank lines are skipped, so no match gives an empty
// vector.
std::vector<std::string> XServer::Windows(const std::string& titleRegex) const {
    std::istringstream lines(Tool({"xdotool", "search", "--onlyvisible", "--name", titleRegex}));
    std::vector<std::string> ids;
    for (std::string id; std::getline(lines, id);)
        if (!id.empty()) ids.push_back(id);
    return ids;
}

// Every line is tried against all four patterns, and sscanf leaves a value untouched when its
// pattern does not match. Any field not reported stays 0. The result is in x, y, w, h order.
std::vector<int> XServer::Geometry(const std::string& window) const {
    std::istringstream lines(Tool({"xwininfo", "-id", window}));
    int x = 0, y = 0, w = 0, h = 0;
    for (std::string line; std::getline(lines, line);) {
        std::sscanf(line.c_str(), "  Absolute upper-left X: %d", &x);
        std::sscanf(line.c_str(), "  Absolute upper-left Y: %d", &y);
        std::sscanf(line.c_str(), "  Width: %d", &w);
        std::sscanf(line.c_str(), "  Height: %d", &h);
    }
    return {x, y, w, h};
}

// Returns raw 8-bit RGB bytes, three per pixel, in rows. For example w=2, h=1 gives 6 bytes.
// +repage drops the crop offset from the image.
std::string XServer::Pixels(int x, int y, int w, int h) const {
    return Tool({"import", "-window", "root", "-crop",
                 std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y),
                 "+repage", "-depth", "8", "rgb:-"});
}

// crop uses the same x, y, w, h order as Geometry; any other size captures the whole screen.
// Success means only that a non-empty file exists at the path.
bool XServer::Screenshot(const std::string& pngPath, const std::vector<int>& crop) const {
    std::vector<std::string> args{"import", "-window", "root"};
    if (crop.size() == 4)
        args.insert(args.end(), {"-crop", std::to_string(crop[2]) + "x" + std::to_string(crop[3]) + "+" +
                                              std::to_string(crop[0]) + "+" + std::to_string(crop[1]),
                                 "+repage"});
    args.push_back(pngPath);
    Tool(args);
    std::error_code ec;
    return std::filesystem::file_size(pngPath, ec) > 0 && !ec;
}

Desktop::Desktop(const XServer& x, const std::string& program, const std::string& cwd,
                 const std::map<std::string, std::string>& env)
    : statePath_(MakeTempFile("torvane-state")), logPath_(MakeTempFile("torvane-log")) {
    // The state file is deleted so that State finds nothing until the program writes one. The log
    // file is kept for the child's output.
    std::filesystem::remove(statePath_);
    pid_ = fork();
    if (pid_ == 0) {
        const int log = open(logPath_.c_str(), O_WRONLY | O_TRUNC);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(log, 1);
        dup2(log, 2);
        // Exit code 126 means the working directory was unusable, and 127 means exec failed;
        // WaitExit reports either.
        if (chdir(cwd.c_str()) != 0) _exit(126);
        setenv("DISPLAY", x.Display().c_str(), 1);
        setenv("TORVANE_TEST_STATE", statePath_.c_str(), 1);
        // No desktop session here: no accessibility bus to look for.
        setenv("NO_AT_BRIDGE", "1", 1);
        // Applied last, so entries in env can override DISPLAY, the state path or NO_AT_BRIDGE.
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
}

// Gives the program 5 s to exit after SIGTERM before SIGKILL. The ".tmp" sibling of the state file
// is removed as well.
Desktop::~Desktop() {
    if (Running()) {
        kill(pid_, SIGTERM);
        if (WaitExit(5000) < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::error_code ec;
    std::filesystem::remove(statePath_, ec);
    std::filesystem::remove(statePath_ + ".tmp", ec);
    std::filesystem::remove(logPath_, ec);
}

Json Desktop::State() const {
    std::ifstream in(statePath_, std::ios::binary);
    if (!in) return Json();
    // With exceptions off, a missing, partial or invalid file yields a null or discarded value
    // rather than a throw.
    return Json::parse(in, nullptr, false);
}

// Checks at least once even with a zero timeout, then every 100 ms. On timeout, ok is false and
// the last state read is still returned.
Json Desktop::WaitFor(const std::function<bool(const Json&)>& ready, bool& ok, int timeoutMs) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Json state;
    for (;;) {
        state = State();
        if (!state.is_discarded() && state.is_object() && ready(state)) {
            ok = true;
            return state;
        }
        if (Clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ok = false;
    return state;
}

// Once the child is reaped, status_ holds its exit code, or 128 plus the signal number (SIGTERM
// gives 143). Later calls return false without calling waitpid again.
bool Desktop::Running() {
    if (status_ >= 0 || pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

// If the deadline passes while the child still runs, status_ is still below zero, which the
// destructor reads as a timeout.
int Desktop::WaitExit(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Running() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return status_;
}

std::string Desktop::Output() const {
    std::ifstream in(logPath_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The returned pointer points into state and is valid only while that Json lives; null when there
// is no such form.
const Json* FindForm(const Json& state, const std::string& name) {
    if (!state.is_object() || !state.contains("forms")) return nullptr;
    for (const Json& f : state["forms"])
        if (f.value("name", "") == name) return &f;
    return nullptr;
}

const Json* FindComponent(const Json& state, const std::string& form, const std::string& name) {
    const Json* f = FindForm(state, form);
    if (!f) return nullptr;
    for (const Json& c : (*f)["components"])
        if (c.value("name", "") == name) return &c;
    return nullptr;
}

bool FormShowing(const Json& state, const std::string& name) {
    const Json* f = FindForm(state, name);
    return f && f->value("showing", false);
}

// Uses screen as the origin and rect[2], rect[3] as width and height. For example screen [100,50]
// with rect [0,0,80,20] gives (140,60). On false, x and y are left unchanged.
bool Centre(const Json& component, int& x, int& y) {
    if (!component.value("shown", false) || !component.contains("screen") || !component.contains("rect")) return false;
    x = component["screen"][0].get<int>() + component["rect"][2].get<int>() / 2;
    y = component["screen"][1].get<int>() + component["rect"][3].get<int>() / 2;
    return true;
}

} // namespace torvane::test

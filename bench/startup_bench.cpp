// Time from process start to the main window on the screen, for torvane and
// for an empty wx frame (the baseline), on a private Xvfb. "On the screen" is
// the X server's word: the moment it maps the program's first top-level
// window, seen as a MapNotify on the root window. Runs alternate between the
// two programs; the median of each is reported.
//
//   startup_bench [runs] [program]   (default 9 runs of torvane; one warm-up
//                                    run of each first)
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"
#include "desktop/x_session.h"

namespace {

using Clock = std::chrono::steady_clock;

// Starts the program and returns the seconds until its first top-level
// window is mapped (negative when none came within 30 s); the program is
// ended afterwards.
double TimeToMap(Display* x, const std::string& display, const std::string& program, const std::string& cwd,
                 const std::vector<std::pair<std::string, std::string>>& env) {
    XEvent e;
    while (XPending(x)) XNextEvent(x, &e);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    double seconds = -1;
    const int fd = ConnectionNumber(x);
    while (seconds < 0 && Clock::now() - start < std::chrono::seconds(30)) {
        if (!XPending(x)) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 50);
            continue;
        }
        XNextEvent(x, &e);
        if (e.type == MapNotify && !e.xmap.override_redirect)
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return seconds;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const torvane::test::XServer server;
    const std::string display = server.Display();
    Display* x = server.Ok() ? XOpenDisplay(display.c_str()) : nullptr;
    if (!x) {
        std::fprintf(stderr, "startup_bench: Xvfb did not start\n");
        return 1;
    }
    XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);

    torvane::bench::TempFolder prefix, work;
    const std::string torvane = argc > 2 ? argv[2] : std::string(TORVANE_PROGRAMS) + "/torvane";
    const std::string empty = std::string(TORVANE_BENCH_BIN) + "/empty_frame";
    const std::vector<std::pair<std::string, std::string>> env{{"TORVANE_PREFIX", prefix.path()}};

    // Warm-up: the prefix is laid out, the caches are filled.
    TimeToMap(x, display, torvane, work.path(), env);
    TimeToMap(x, display, empty, work.path(), {});
    std::vector<double> program, baseline;
    for (int i = 0; i < runs; ++i) {
        baseline.push_back(TimeToMap(x, display, empty, work.path(), {}));
        program.push_back(TimeToMap(x, display, torvane, work.path(), env));
    }
    XCloseDisplay(x);
    if (std::count_if(program.begin(), program.end(), [](double s) { return s < 0; }) ||
        std::count_if(baseline.begin(), baseline.end(), [](double s) { return s < 0; })) {
        std::fprintf(stderr, "startup_bench: a window did not appear\n");
        return 1;
    }
    std::printf("%d runs each, medians:\n", runs);
    torvane::bench::Report("torvane: start to main window shown", Median(program), "empty wx frame",
                           Median(baseline), "within 1.5x");
    return 0;
}

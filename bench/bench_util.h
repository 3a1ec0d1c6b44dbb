#pragma once
// Small helpers shared by the benchmarks: a clock, a median of runs, a
// temporary folder, and a window (the scripted one of the tests).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "platform/headless/scripted_window.h"

namespace torvane::bench {

inline double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The median of `runs` timings: steadier than the mean on a shared machine.
inline double Median(int runs, const std::function<void()>& work) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) t.push_back(Seconds(work));
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

inline void Report(const char* what, double seconds, const char* baselineName, double baseline,
                   const char* target) {
    std::printf("%-44s %9.2f ms   %-28s %9.2f ms   ratio %6.2f   (target: %s)\n", what,
                seconds * 1e3, baselineName, baseline * 1e3, seconds / baseline, target);
}

class TempFolder {
public:
    TempFolder() {
        std::string templ = (std::filesystem::temp_directory_path() / "torvane-bench.XXXXXX").string();
        path_ = mkdtemp(templ.data());
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};


// A drive map in `root`/prefix, and drive E: on `root`/stick with an empty
// www folder; returns the stick's folder.
inline std::filesystem::path StickOnE(const std::filesystem::path& root) {
    platform::drives::InitAt((root / "prefix").string());
    const std::filesystem::path stick = root / "stick";
    std::filesystem::create_directories(stick / "www");
    platform::drives::Assign('E', stick.string());
    return stick;
}

// The sample server (`program`, torvane-sample-server) serving `folder` on
// 127.0.0.1, each answer `latencyMs` late, for the life of the object; Port()
// is 0 when it did not start.
class SampleServer {
public:
    SampleServer(const std::string& program, const std::string& folder, int latencyMs) {
        // The server prints its port; its pid comes from the shell that starts it.
        const std::string cmd = "sh -c '" + program + " " + folder + " --latency-ms " + std::to_string(latencyMs) +
                                " & echo $!; wait' ";
        pipe_ = popen(cmd.c_str(), "r");
        // The pid and the server's "port N" come in either order.
        char line[64];
        for (int i = 0; i < 2 && pipe_ != nullptr && std::fgets(line, sizeof line, pipe_) != nullptr; ++i)
            if (std::sscanf(line, "port %d", &port_) != 1) std::sscanf(line, "%d", &pid_);
        if (pid_ <= 0) port_ = 0;
    }
    ~SampleServer() {
        if (pid_ > 0) kill(pid_, SIGTERM);
        if (pipe_ != nullptr) pclose(pipe_);
    }
    SampleServer(const SampleServer&) = delete;
    SampleServer& operator=(const SampleServer&) = delete;
    int Port() const { return port_; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    FILE* pipe_ = nullptr;
    int pid_ = 0;
    int port_ = 0;
};

// What a run of this program with `args` took, measured in a fresh process:
// its peak resident size in bytes (the largest of it and of the processes it
// started and waited for, as wait4 reports it) and its wall time. A peak of
// -1 when the run failed.
struct RunFigures {
    long peakBytes = -1;
    double seconds = 0;
};
inline RunFigures RunSelf(const std::vector<std::string>& args) {
    RunFigures figures;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>("/proc/self/exe")};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return figures;
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) figures.peakBytes = usage.ru_maxrss * 1024L;
    return figures;
}

// A window on the given drive whose log stays in memory.
inline std::unique_ptr<platform::headless::ScriptedWindow> Window(const std::string& drive) {
    auto window = std::make_unique<platform::headless::ScriptedWindow>();
    window->drive = drive;
    return window;
}

} // namespace torvane::bench

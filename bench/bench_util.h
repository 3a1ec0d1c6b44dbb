#pragma once
// Small helpers shared by the benchmarks: a clock, a median of runs, a
// temporary folder, and a window that keeps quiet.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/main_window.h"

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

// A main window with nothing to show: the log is counted, not printed.
class QuietWindow : public platform::MainWindow {
public:
    explicit QuietWindow(std::string drive) : drive_(std::move(drive)), http_(platform::CreateHttpClient()) {}
    void AddLog(const std::string&) override { ++lines; }
    std::string DriveEntry() const override { return drive_; }
    int SelectedDriveIndex() const override { return 0; }
    void EnableControls(bool) override {}
    void ShowBusyIndicator(bool) override {}
    bool ShowCleanConfirmDialog() override { return true; }
    platform::HttpClient& NMHTTP1() override { return *http_; }
    void ProcessMessages() override {}
    int lines = 0;

private:
    std::string drive_;
    std::unique_ptr<platform::HttpClient> http_;
};

} // namespace torvane::bench

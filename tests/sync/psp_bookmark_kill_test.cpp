// A process killed in the middle of the bookmarks edit leaves the old file or
// the new one, never a mix, and never a half-written backup.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/headless/scripted_ui.h"
#include "platform/headless/scripted_window.h"
#include "support/temp_drives.h"
#include "sync/psp_bookmark.h"

namespace torvane::sync {
namespace {

using platform::headless::ScopedUi;
using platform::headless::ScriptedUi;
using platform::headless::ScriptedWindow;
using test::TempDrives;

// Runs the edit in a child process; kills it after `delay` unless it is done
// by then (a negative delay waits for the end).
void RunAndKill(ScriptedWindow& window, std::chrono::microseconds delay) {
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        const bool ok = RegisterPspBookmark(window);
        _exit(ok ? 0 : 1);
    }
    if (delay.count() >= 0) {
        timespec pause{};
        pause.tv_sec = static_cast<time_t>(delay.count() / 1000000);
        pause.tv_nsec = static_cast<long>(delay.count() % 1000000) * 1000;
        nanosleep(&pause, nullptr);
        kill(child, SIGKILL);  // a child that is done already is only a zombie
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
}

// The drives go to memory where the system has it: without the wait for the
// disk, a kill lands inside the writing itself far more often.
std::unique_ptr<TempDrives> DrivesInMemory() {
    const char* const saved = std::getenv("TMPDIR");
    const std::string keep = saved ? saved : "";
    if (access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
    auto drives = std::make_unique<TempDrives>();
    if (saved) {
        setenv("TMPDIR", keep.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    return drives;
}

TEST(PspBookmarkKill, KilledWriteLeavesTheOldOrTheNewFile) {
    const std::unique_ptr<TempDrives> drives = DrivesInMemory();
    TempDrives& t = *drives;
    const std::string e = t.AddDrive('E');
    const std::string folder = e + "/PSP/SYSTEM/BROWSER";
    const std::string file = folder + "/bookmarks.html";
    const std::string backup = file + ".org";

    std::string old = "<DL><p>\n";
    for (int i = 0; old.size() < 256 * 1024; ++i)
        old += "    <DT><A HREF=\"http://site" + std::to_string(i) + ".example/\">Site</A>\n";
    old += "</DL><p>\n";
    const std::string edited = InsertBookmarkEntry(old);

    ScriptedUi ui;
    ui.QueueAnswer(true);  // every child gets its own copy of this answer
    ScopedUi scoped(ui);
    ScriptedWindow window;
    window.drive = "E:\\";

    // One run to the end shows how long the whole edit takes here; the kills
    // are spread over that span.
    TempDrives::WriteFile(file, old);
    const auto start = std::chrono::steady_clock::now();
    RunAndKill(window, std::chrono::microseconds(-1));
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    ASSERT_EQ(TempDrives::ReadFile(file), edited);

    std::mt19937 random(20240611);
    std::uniform_int_distribution<long> pick(0, span.count() + 200);
    int sawOld = 0;
    int sawNew = 0;
    for (int round = 0; round < 200; ++round) {
        std::filesystem::remove_all(folder);
        TempDrives::WriteFile(file, old);
        RunAndKill(window, std::chrono::microseconds(pick(random)));

        const std::string now = TempDrives::ReadFile(file);
        ASSERT_TRUE(now == old || now == edited) << "round " << round << ": " << now.size() << " bytes";
        (now == old ? sawOld : sawNew)++;
        if (TempDrives::Exists(backup)) {
            ASSERT_TRUE(TempDrives::ReadFile(backup) == old) << "round " << round;
        }
        // Whatever the kill left behind is hidden from the folder search.
        for (const auto& found : platform::files::Find("E:\\PSP\\SYSTEM\\BROWSER\\*", 0)) {
            ASSERT_TRUE(found.Name == "bookmarks.html" || found.Name == "bookmarks.html.org")
                << "round " << round << ": " << found.Name;
        }
    }
    RecordProperty("old", sawOld);
    RecordProperty("new", sawNew);
}

} // namespace
} // namespace torvane::sync

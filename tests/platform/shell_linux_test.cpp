// The system shell of the Linux backend, with a stand-in xdg-open on PATH
// that writes down what it was asked to open.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/headless/scripted_ui.h"
#include "platform/shell.h"
#include "support/temp_drives.h"

namespace fs = std::filesystem;
using torvane::platform::CurrentShell;
using torvane::test::TempDrives;

namespace {

class SystemShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        drives_.EnterWorkFolder();
        work_ = drives_.Work();
        drive_ = drives_.AddDrive('E');
        TempDrives::MakeDir(drives_.Root() + "/bin");
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        setenv("PATH", (drives_.Root() + "/bin").c_str(), 1);
    }
    void TearDown() override { setenv("PATH", oldPath_.c_str(), 1); }
    // A shell script at native `at`; when it runs it writes its argument
    // count and first argument into Root()/<out>.part, then <out>.done.
    void Script(const std::string& at, const std::string& out) const {
        const std::string base = drives_.Root() + "/" + out;
        TempDrives::WriteFile(at, "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + base + ".part'\n" +
                                      "while read -r x; do :; done\n" +  // stdin must not block
                                      ": > '" + base + ".done'\n");
        fs::permissions(at, fs::perms::owner_all);
    }
    void FakeXdgOpen() const { Script(drives_.Root() + "/bin/xdg-open", "opened"); }
    // What the started script wrote, once it has run ("" if it never did).
    std::string Await(const std::string& out) const {
        const std::string base = drives_.Root() + "/" + out;
        for (int i = 0; i < 1000 && !TempDrives::Exists(base + ".done"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!TempDrives::Exists(base + ".done")) return "";
        std::string got = TempDrives::ReadFile(base + ".part");
        fs::remove(base + ".part");
        fs::remove(base + ".done");
        return got;
    }
    TempDrives drives_;
    std::string work_;
    std::string drive_;
    std::string oldPath_;
};

TEST_F(SystemShellTest, StartsProgramWithItsParameterText) {
    Script(drive_ + "/Tools/run me.sh", "ran");
    Script(work_ + "/local.sh", "ran");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"E:\\tools\\RUN ME.sh", "E:\\tools\\RUN ME.sh"},  // through the drive map
        {"local.sh", "local.sh"},                                 // the current directory
        {drive_ + "/Tools/run me.sh", "a b"},                     // a native path
        {"local.sh", ""},                                         // no parameter text
    };
    for (const auto& [file, parameters] : cases) {
        ASSERT_TRUE(CurrentShell().Open(file, parameters)) << file;
        EXPECT_EQ(Await("ran"), (parameters.empty() ? "0|" : "1|" + parameters)) << file;
    }
    // The started programs are nobody's children here: no zombie to reap.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(SystemShellTest, DocumentsFoldersAndAddressesGoToXdgOpen) {
    FakeXdgOpen();
    TempDrives::WriteFile(drive_ + "/Docs/note.txt", "text");
    TempDrives::WriteFile(work_ + "/looks runnable.txt", "not a program");
    fs::permissions(work_ + "/looks runnable.txt", fs::perms::owner_all);  // as on a FAT stick
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://torvane.example.org/a b?x=1", "https://torvane.example.org/a b?x=1"},
        {"mailto:someone@example.org", "mailto:someone@example.org"},
        {"E:\\docs\\NOTE.TXT", drive_ + "/Docs/note.txt"},
        {"E:\\Docs", drive_ + "/Docs"},
        {"looks runnable.txt", work_ + "/looks runnable.txt"},
    };
    for (const auto& [target, opened] : cases) {
        ASSERT_TRUE(CurrentShell().Open(target, target)) << target;
        EXPECT_EQ(Await("opened"), "1|" + opened) << target;
    }
}

TEST_F(SystemShellTest, NothingToOpenIsRefused) {
    FakeXdgOpen();
    EXPECT_FALSE(CurrentShell().Open("", ""));
    EXPECT_FALSE(CurrentShell().Open("missing.exe", "missing.exe"));
    EXPECT_FALSE(CurrentShell().Open("E:\\nowhere\\missing.exe", ""));
    EXPECT_FALSE(CurrentShell().Open("Q:\\unmapped.exe", ""));
    // Without xdg-open an address cannot be opened.
    fs::remove(drives_.Root() + "/bin/xdg-open");
    EXPECT_FALSE(CurrentShell().Open("http://torvane.example.org/", ""));
}

TEST_F(SystemShellTest, StandInReplacesSystemShellWhileInstalled) {
    torvane::platform::headless::RecordingShell recording;
    {
        torvane::platform::headless::ScopedShell scoped(recording);
        EXPECT_EQ(&CurrentShell(), &recording);
    }
    EXPECT_NE(&CurrentShell(), &recording);
}

} // namespace

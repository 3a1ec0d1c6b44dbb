/*
 * Checks that RunExternalProgram hands the stored path to the shell unchanged, as both the file
 * and the parameters, in a single call. It also checks that a shell refusal shows exactly one
 * message box with an empty caption and a fixed text. The shell and the UI are replaced by
 * recording fakes for each path.
 */
#include "settings/external_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless/scripted_ui.h"

using torvane::platform::headless::RecordingShell;
using torvane::platform::headless::ScopedShell;
using torvane::platform::headless::ScopedUi;
using torvane::platform::headless::ScriptedUi;
using torvane::settings::RunExternalProgram;

namespace {

TEST(RunExternalProgram, HandsThePathOverAsFileAndParameters) {
    const std::vector<std::string> paths = {
        "C:\\Program Files\\Tool\\run.exe",  // blanks, no quotes added
        "http://torvane.example.org/blog/",
        "C:\\My Documents\\note.txt",
        "\"C:\\quoted.exe\"",  // quotes the user typed stay as typed
        "",                    // an empty EXEC_PATH still goes to the shell
    };
    // Fresh fakes for each path, so each path must cause exactly one shell call and no message.
    for (const std::string& path : paths) {
        ScriptedUi ui;
        RecordingShell shell;
        ScopedUi u(ui);
        ScopedShell s(shell);
        RunExternalProgram(path);
        ASSERT_EQ(shell.calls.size(), 1u) << path;
        EXPECT_EQ(shell.calls[0].file, path);
        EXPECT_EQ(shell.calls[0].parameters, path);
        EXPECT_TRUE(ui.shown.empty()) << path;
    }
}

TEST(RunExternalProgram, RefusalShowsOneMessage) {
    for (const std::string path : {"C:\\missing.exe", ""}) {
        ScriptedUi ui;
        RecordingShell shell;
        // The fake shell reports failure; even the empty path makes its call before the message
        // appears.
        shell.succeed = false;
        ScopedUi u(ui);
        ScopedShell s(shell);
        RunExternalProgram(path);
        EXPECT_EQ(shell.calls.size(), 1u);
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].caption, "");
        EXPECT_EQ(ui.shown[0].text, "プロセス作成失敗");
    }
}

// GetOsFamily must return true on the system running the tests.
TEST(GetOsFamily, ThisSystemCountsAsNtFamily) {
    EXPECT_TRUE(torvane::settings::GetOsFamily());
}

} // namespace

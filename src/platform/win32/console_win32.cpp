// The console on Windows: Ctrl-C (and Ctrl-Break) through a console control
// handler, which the system runs on a thread of its own.
#include "platform/console.h"

#include <windows.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <iostream>

namespace torvane::platform::console {

namespace {

std::atomic<int> g_interrupts{0};
std::atomic<int> g_taken{0};

BOOL WINAPI OnControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    if (g_interrupts.fetch_add(1) >= 1) ExitProcess(130);  // the second one ends the program
    return TRUE;
}

} // namespace

void InstallInterruptHandler() { SetConsoleCtrlHandler(OnControl, TRUE); }

bool TakeInterrupt() {
    const int seen = g_interrupts.load();
    if (g_taken.load() >= seen) return false;
    g_taken.store(seen);
    return true;
}

bool StdinIsTerminal() { return _isatty(_fileno(stdin)) != 0; }

bool ReadLine(std::string& line) {
    if (!std::getline(std::cin, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

std::string HelpNotes() {
    // Each build names its own installer.
    const char* setup = sizeof(void*) == 8 ? "torvane-<version>-win64-setup.exe" : "torvane-<version>-setup.exe";
    return std::string("Installed by ") + setup + ", for you alone under\n" +
           "%LOCALAPPDATA%\\Programs\\Torvane (/ALLUSERS, as administrator: for every\n"
           "user, under Program Files; /S: silently), or unpacked from the portable\n"
           "zip anywhere. The Start menu's Torvane works in %APPDATA%\\Torvane, which\n"
           "holds TORVANE.ini; run torvane-sync.exe there to use the same settings.\n"
           "Drives are the system's drive letters; texts are in the system's ANSI\n"
           "code page; downloads go through WinINet, https checked against Windows'\n"
           "certificate store; images are converted by the Windows Imaging Component\n"
           "(SVG drawings, and formats without a codec, stay as downloaded).\n";
}

} // namespace torvane::platform::console

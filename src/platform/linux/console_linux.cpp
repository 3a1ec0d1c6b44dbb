/*
 * Console services for Linux. A SIGINT handler counts Ctrl-C presses, and the program polls the
 * count with TakeInterrupt. A second press at any time exits with status 130. The file also
 * provides terminal detection, line input and help text.
 */
#include "platform/console.h"

#include <csignal>
#include <iostream>
#include <unistd.h>

namespace torvane::platform::console {

namespace {

// TakeInterrupt compares these two counters. Counts of 1 and 0 give true once; after that the
// counts are equal and it gives false.
volatile std::sig_atomic_t g_interrupts = 0;
volatile std::sig_atomic_t g_taken = 0;

extern "C" void OnInterrupt(int) {
    if (g_interrupts >= 1) _exit(130);  // the second Ctrl-C ends the program
    g_interrupts = g_interrupts + 1;
}

} // namespace

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, a blocking read interrupted by the first Ctrl-C resumes instead of failing
    // with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

bool TakeInterrupt() {
    if (g_taken >= g_interrupts) return false;
    g_taken = g_interrupts;
    return true;
}

bool StdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }

bool ReadLine(std::string& line) { return static_cast<bool>(std::getline(std::cin, line)); }

std::string HelpNotes() {
    return "Installed from the Debian package (or cmake --install), the desktop\n"
           "program's menu entry works in ~/.local/share/torvane, which holds\n"
           "TORVANE.ini and the drive map (dosdevices/c: ...); a FAT or exFAT stick\n"
           "mounted under /media gets a drive letter of its own.\n";
}

} // namespace torvane::platform::console

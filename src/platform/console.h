#pragma once
// The terminal, for the command-line front end.
#include <string>

namespace torvane::platform::console {

// Ctrl-C: the first interrupt is only recorded (TakeInterrupt reports it
// once), a second one ends the process at once.
void InstallInterruptHandler();
// True once for each recorded interrupt.
bool TakeInterrupt();

bool StdinIsTerminal();
// What --help adds about this system: where the programs are installed and
// where the desktop program keeps its settings, lines ending in "\n".
std::string HelpNotes();
// One line from standard input without its line end; false at end of input.
bool ReadLine(std::string& line);

} // namespace torvane::platform::console

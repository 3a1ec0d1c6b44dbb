// The system shell: ShellExecuteExA with the verb "open", the path as both
// the file and its parameter text, and the process handle asked for and let
// go at once (the tool neither waits for the program nor asks for its end).
#include <windows.h>
#include <shellapi.h>

#include "platform/common/system_shell.h"

namespace torvane::platform {

namespace {

class Win32Shell final : public Shell {
public:
    bool Open(const std::string& file, const std::string& parameters) override {
        SHELLEXECUTEINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOCLOSEPROCESS;
        info.hwnd = nullptr;
        info.lpVerb = "open";
        info.lpFile = file.c_str();
        info.lpParameters = parameters.c_str();
        info.lpDirectory = nullptr;
        info.nShow = SW_SHOWDEFAULT;
        if (!ShellExecuteExA(&info)) return false;
        if (info.hProcess != nullptr) CloseHandle(info.hProcess);
        return true;
    }
};

} // namespace

Shell& SystemShell() {
    static Win32Shell shell;
    return shell;
}

} // namespace torvane::platform

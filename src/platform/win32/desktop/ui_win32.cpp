// The system's boxes and dialogs: MessageBoxW (texts on the screen are wide),
// ChooseColorA, GetOpenFileNameA (the file name in the ANSI code page).
#include "platform/win32/desktop/win32_backend.h"

#include <commdlg.h>

namespace torvane::platform::win32 {

int Win32Ui::Box(const std::string& caption, const std::string& text, UINT style) {
    // The box is recorded before MessageBoxW because that call blocks until the user answers;
    // MB_TASKMODAL disables the thread's top-level windows even when there is no active window to
    // own the box. The record is cleared once it returns, and the pressed button's ID is returned.
    StateProbe* probe = driver_.Probe();
    if (probe) probe->Box(&caption, &text);
    const int answer = MessageBoxW(driver_.ActiveWindow(), ScreenText(text).c_str(), ScreenText(caption).c_str(),
                                   style | MB_TASKMODAL);
    if (probe) probe->Box(nullptr, nullptr);
    driver_.Shown().ReportReactivation();
    return answer;
}

void Win32Ui::ShowMessage(const std::string& text) { Box("Torvane", text, MB_OK); }

bool Win32Ui::AskOkCancel(const std::string& caption, const std::string& text) {
    return Box(caption, text, MB_OKCANCEL) == IDOK;
}

void Win32Ui::ShowError(const std::string& text) { Box("Torvane", text, MB_OK | MB_ICONERROR); }

void Win32Ui::ProcessMessages() {
    MSG msg;
    // Drains the queue without waiting; a message that PreTranslate reports as handled is neither
    // translated nor dispatched.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Left for the message loop that ends the program.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        if (driver_.PreTranslate(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void Win32Ui::Beep() { MessageBeep(0); }

bool Win32Ui::ChooseColor(std::uint32_t& colour) {
    // Static, so custom colours set in the dialog stay for later calls in this process; CC_RGBINIT
    // opens the dialog on the last colour picked, and cancelling leaves `colour` untouched.
    static COLORREF custom[16] = {};
    CHOOSECOLORA choose{};
    choose.lStructSize = sizeof choose;
    choose.hwndOwner = driver_.ActiveWindow();
    choose.rgbResult = lastColour_;
    choose.lpCustColors = custom;
    choose.Flags = CC_RGBINIT;
    if (!ChooseColorA(&choose)) return false;
    lastColour_ = static_cast<std::uint32_t>(choose.rgbResult);
    colour = lastColour_;
    return true;
}

bool Win32Ui::ChooseFile(const std::string& filter, std::string& path) {
    // "a|b|c|d" is "a\0b\0c\0d\0\0" for the system.
    std::string pairs = filter;
    for (char& c : pairs)
        if (c == '|') c = '\0';
    // For example "Text|*.txt" ends as Text, *.txt and two more nulls before the string's own
    // terminator, so a filter without a trailing bar still ends the list with an empty string.
    pairs.append(2, '\0');
    char file[MAX_PATH * 4] = {};
    OPENFILENAMEA open{};
    open.lStructSize = sizeof open;
    open.hwndOwner = driver_.ActiveWindow();
    open.lpstrFilter = pairs.c_str();
    open.nFilterIndex = 1;
    open.lpstrFile = file;
    // The buffer is char, so its byte size is also its length in characters; nFilterIndex 1 opens
    // the dialog on the first pair.
    open.nMaxFile = sizeof file;
    open.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    if (!GetOpenFileNameA(&open)) return false;
    path = file;
    return true;
}

} // namespace torvane::platform::win32

// The desktop program on Win32: the message loop, the forms driver and the
// Ui with the system's boxes, and the error box for what escapes.
#include "platform/desktop.h"
#include "platform/win32/desktop/win32_backend.h"

#include <exception>

namespace torvane::platform::desktop {

int Run(int, char**, const std::function<std::shared_ptr<void>()>& createWindows) {
    win32::FormsDriver driver;
    win32::Win32Ui ui(driver);
    forms::SetDriver(&driver);
    SetUi(&ui);
    driver.onMainClosed = [] { PostQuitMessage(0); };
    try {
        std::shared_ptr<void> windows = createWindows();
        MSG msg;
        while (driver.Shown().MainShowing() && GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (driver.PreTranslate(msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        windows.reset();
    } catch (const std::exception& e) {
        ui.ShowError(e.what());
    } catch (...) {
        ui.ShowError("");
    }
    SetUi(nullptr);
    forms::SetDriver(nullptr);
    return 0;
}

} // namespace torvane::platform::desktop

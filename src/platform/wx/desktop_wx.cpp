// The desktop program on wxWidgets: the application object, the message loop
// and the error box for what escapes. main() is the program's own; wx is
// started with wxEntryStart rather than wxIMPLEMENT_APP.
#include <wx/wx.h>

#include <clocale>
#include <cstdio>
#include <exception>

#include "platform/desktop.h"
#include "platform/wx/wx_backend.h"

namespace torvane::platform::desktop {

namespace {

std::string Message(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "";
    }
}

class App : public wxApp {
public:
    bool OnInit() override { return true; }

    // An error thrown inside an event handler that the forms did not catch
    // themselves: shown in the error box, and the program keeps running.
    bool OnExceptionInMainLoop() override {
        const std::string text = Message(std::current_exception());
        if (ui) ui->ShowError(text);
        return true;
    }

    Ui* ui = nullptr;
};

} // namespace

int Run(int argc, char** argv, const std::function<std::shared_ptr<void>()>& createWindows) {
    auto* app = new App();
    wxApp::SetInstance(app);
    app->SetAppName("torvane");
    int wxArgc = argc;
    if (!wxEntryStart(wxArgc, argv)) {
        std::fputs("torvane: cannot start the window system (is DISPLAY set?)\n", stderr);
        return 1;
    }
    // GTK took the user's locale; the core formats numbers the C way, as the
    // command line does.
    std::setlocale(LC_NUMERIC, "C");
    wxTheApp->CallOnInit();
    {
        wx::FormsDriver driver;
        wx::WxUi ui(driver);
        app->ui = &ui;
        forms::SetDriver(&driver);
        SetUi(&ui);
        driver.onMainClosed = [] { wxTheApp->ExitMainLoop(); };
        try {
            std::shared_ptr<void> windows = createWindows();
            if (driver.Shown().MainShowing()) wxTheApp->OnRun();
            windows.reset();
        } catch (...) {
            ui.ShowError(Message(std::current_exception()));
        }
        app->ui = nullptr;
        SetUi(nullptr);
        forms::SetDriver(nullptr);
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}

} // namespace torvane::platform::desktop

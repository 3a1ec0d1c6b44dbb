#pragma once
// The main window: the drive list, SYNC, the stop button, the busy star and
// the log pane. It is the window the SYNC stages, the sync run and the
// capture report to.
#include <memory>
#include <string>

#include "platform/forms.h"
#include "platform/main_window.h"

namespace torvane::settings {
class TForm2;
}

namespace torvane::app {

namespace forms = platform::forms;
class TForm3;

class TForm1 : public platform::MainWindow {
public:
    TForm1();
    ~TForm1() override;

    forms::Form& Window() { return *form_; }
    // The settings window and the clean-up dialog, created after this one.
    void SetDialogs(settings::TForm2* form2, TForm3* form3);

    // Handlers.
    void FormShow();
    void FormClose();
    void BitBtn1Click();
    void ButtonDetectDriveClick();
    void ComboBox1Click();
    void Label3Click();
    void Timer1Timer();
    void ButtonStopClick() override;

    // What the stages use of the window.
    void AddLog(const std::string& text) override;
    std::string DriveEntry() const override;
    int SelectedDriveIndex() const override { return selectedDriveIndex_; }
    void EnableControls(bool enabled) override;
    void ShowBusyIndicator(bool on) override;
    bool ShowCleanConfirmDialog() override;
    platform::HttpClient& NMHTTP1() override;

    forms::Component* Panel1;
    forms::Component* Label1;
    forms::Component* ComboBox1;
    forms::Component* BitBtn1;
    forms::Component* Label3;
    forms::Component* ButtonDetectDrive;
    forms::Component* Timer1;
    forms::Component* LabelStar;
    forms::Component* ButtonStop;
    forms::Component* Memo1;

private:
    std::unique_ptr<forms::Form> form_;
    std::unique_ptr<platform::HttpClient> http_;
    int selectedDriveIndex_ = -1;
    settings::TForm2* form2_ = nullptr;
    TForm3* form3_ = nullptr;
};

// The three windows of the desktop program, created in this order and kept
// until the main window is closed.
struct Windows {
    Windows();
    ~Windows();
    std::unique_ptr<TForm1> Form1;
    std::unique_ptr<settings::TForm2> Form2;
    std::unique_ptr<TForm3> Form3;
};

} // namespace torvane::app

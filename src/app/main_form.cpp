#include "app/main_form.h"

#include "app/clean_confirm_form.h"
#include "app/drive_detection.h"
#include "app/sync_command.h"
#include "settings/settings_form.h"

namespace torvane::app {

using forms::Kind;

TForm1::TForm1() : form_(forms::Form::FromResource("form1.json")) {
    Panel1 = &form_->Get("Panel1", Kind::Panel);
    Label1 = &form_->Get("Label1", Kind::Label);
    ComboBox1 = &form_->Get("ComboBox1", Kind::ComboBox);
    BitBtn1 = &form_->Get("BitBtn1", Kind::BitBtn);
    Label3 = &form_->Get("Label3", Kind::Label);
    ButtonDetectDrive = &form_->Get("ButtonDetectDrive", Kind::Button);
    Timer1 = &form_->Get("Timer1", Kind::Timer);
    LabelStar = &form_->Get("LabelStar", Kind::Label);
    ButtonStop = &form_->Get("ButtonStop", Kind::Button);
    Memo1 = &form_->Get("Memo1", Kind::Memo);
    form_->Bind({
        {"FormShow", [this] { FormShow(); }},
        {"FormClose", [this] { FormClose(); }},
        {"BitBtn1Click", [this] { BitBtn1Click(); }},
        {"ButtonDetectDriveClick", [this] { ButtonDetectDriveClick(); }},
        {"ComboBox1Click", [this] { ComboBox1Click(); }},
        {"Label3Click", [this] { Label3Click(); }},
        {"Timer1Timer", [this] { Timer1Timer(); }},
        {"ButtonStopClick", [this] { ButtonStopClick(); }},
    });
}

// Made at its first use: the HTTP library's start-up (TLS included) is not
// paid before the window shows.
platform::HttpClient& TForm1::NMHTTP1() {
    if (!http_) {
        http_ = platform::CreateHttpClient();
        // The window gets its turn while the client waits for the network.
        http_->OnWait = [this] { ProcessMessages(); };
    }
    return *http_;
}

TForm1::~TForm1() = default;

void TForm1::SetDialogs(settings::TForm2* form2, TForm3* form3) {
    form2_ = form2;
    form3_ = form3;
}

void TForm1::FormShow() {
    form_->SetCaption(form_->Caption() + " ");
    form_->SetCaption(form_->Caption() + "Ver.2.03");
    ButtonDetectDriveClick();
    EnableControls(true);
}

// Closing the window ends the tool; a capture under way is stopped as the
// stop button stops it, so the tool does not linger on downloads nobody will
// see.
void TForm1::FormClose() {
    if (!BitBtn1->Enabled()) StopFlag = true;
}

void TForm1::BitBtn1Click() { app::BitBtn1Click(*this); }

void TForm1::ButtonDetectDriveClick() {
    AddLog("checking drive letters...");
    ComboBox1->SetItems({});
    ComboBox1->SetItems(DetectDrives());
    selectedDriveIndex_ = ComboBox1->ItemIndex();
    AddLog("...complete");
}

void TForm1::ComboBox1Click() { selectedDriveIndex_ = ComboBox1->ItemIndex(); }

void TForm1::Label3Click() {
    if (form2_) form2_->ShowModal();
}

void TForm1::Timer1Timer() { LabelStar->SetCaption(LabelStar->Caption() != "*" ? "*" : ""); }

void TForm1::ButtonStopClick() {
    StopFlag = true;
    ButtonStop->SetVisible(false);
    AddLog("break!!!!!!!!!!!!");
}

void TForm1::AddLog(const std::string& text) { Memo1->AddLine(text); }

std::string TForm1::DriveEntry() const {
    // The list's current selection, which is what the user sees.
    const int chosen = ComboBox1->ItemIndex();
    return chosen >= 0 ? ComboBox1->Items()[chosen] : std::string();
}

void TForm1::EnableControls(bool enabled) {
    BitBtn1->SetEnabled(enabled);
    ComboBox1->SetEnabled(enabled);
    Label1->SetEnabled(enabled);
    ButtonDetectDrive->SetVisible(enabled);
    Label3->SetEnabled(enabled);
    ButtonStop->SetVisible(!enabled);
}

void TForm1::ShowBusyIndicator(bool on) {
    Timer1->SetEnabled(on);
    if (!on) LabelStar->SetCaption("");
}

bool TForm1::ShowCleanConfirmDialog() { return form3_ && form3_->Confirm(); }

Windows::Windows()
    : Form1(std::make_unique<TForm1>()),
      Form2(std::make_unique<settings::TForm2>()),
      Form3(std::make_unique<TForm3>()) {
    Form1->SetDialogs(Form2.get(), Form3.get());
}

Windows::~Windows() = default;

} // namespace torvane::app

/*
 * Builds the clean-up confirmation dialog from the form3.json resource and looks up its label, two
 * buttons and check box by name and kind. It then binds the resource's handler names to the member
 * methods: YES closes the modal with Ok, NO with Cancel, and the check box passes its state on at
 * each click.
 */
#include "app/clean_confirm_form.h"

#include "app/sync_command.h"

namespace torvane::app {

using forms::Kind;

TForm3::TForm3() : form_(forms::Form::FromResource("form3.json")) {
    Label1 = &form_->Get("Label1", Kind::Label);
    Button1 = &form_->Get("Button1", Kind::Button);
    Button2 = &form_->Get("Button2", Kind::Button);
    CheckBox1 = &form_->Get("CheckBox1", Kind::CheckBox);
    form_->Bind({
        {"Button1Click", [this] { Button1Click(); }},
        {"Button2Click", [this] { Button2Click(); }},
        {"CheckBox1Click", [this] { CheckBox1Click(); }},
    });
}

void TForm3::Button1Click() { form_->Close(forms::ModalResult::Ok); }

void TForm3::Button2Click() { form_->Close(forms::ModalResult::Cancel); }

// Stored at every click, whatever the dialog's answer is afterwards.
void TForm3::CheckBox1Click() { app::CheckBox1Click(CheckBox1->Checked()); }

} // namespace torvane::app

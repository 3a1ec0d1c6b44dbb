// Shows the three layouts on the desktop backend with a few stand-in
// handlers, to look at the controls without the rest of the program:
// "detail..." opens Form2, SYNC opens Form3, the log holds sample lines.
#include <memory>

#include "platform/desktop.h"
#include "platform/forms.h"

using torvane::platform::forms::Form;
using torvane::platform::forms::Kind;

int main(int argc, char** argv) {
    return torvane::platform::desktop::Run(argc, argv, [] {
        struct Windows {
            std::unique_ptr<Form> form1 = Form::FromResource("form1.json");
            std::unique_ptr<Form> form2 = Form::FromResource("form2.json");
            std::unique_ptr<Form> form3 = Form::FromResource("form3.json");
        };
        auto w = std::make_shared<Windows>();
        Form& f1 = *w->form1;
        Form* f2 = w->form2.get();
        Form* f3 = w->form3.get();
        f1.Get("Label3", Kind::Label).On("OnClick", [f2] { f2->ShowModal(); });
        f1.Get("BitBtn1", Kind::BitBtn).On("OnClick", [f3] { f3->ShowModal(); });
        f3->Get("Button1", Kind::Button).On("OnClick", [f3] { f3->Close(torvane::platform::forms::ModalResult::Ok); });
        f3->Get("Button2", Kind::Button).On("OnClick", [f3] { f3->Close(); });
        f2->Get("Button5", Kind::Button).On("OnClick", [f2] { f2->Close(); });
        f1.SetCaption("Torvane Ver.2.03");
        f2->Get("MaskEdit1", Kind::MaskEdit).SetText("8080");
        f1.Get("ComboBox1", Kind::ComboBox).SetItems({"C:\\", "E:\\"});
        auto& memo = f1.Get("Memo1", Kind::Memo);
        for (const char* line : {"checking drive letters...", "...complete", "cleanning WWW folder...",
                                 "phase [3] \t 関連ファイルのダウンロードループ開始", "PSP本 PSPソフト"})
            memo.AddLine(line);
        f1.Get("LabelStar", Kind::Label).SetCaption("*");
        f1.Show();
        return std::shared_ptr<void>(w);
    });
}

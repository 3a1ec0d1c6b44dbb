#pragma once
// The settings window: the maker's pages in an embedded browser, the look of
// the pages and the external program (DESIGN), the proxy (PROXY). It edits
// ten keys of TORVANE.ini: loaded when the window opens, saved when it
// closes.
#include <memory>
#include <string>
#include <vector>

#include "platform/forms.h"
#include "platform/ini_file.h"

namespace torvane::settings {

namespace forms = platform::forms;

class TForm2 {
public:
    TForm2();

    forms::Form& Window() { return *form_; }
    forms::ModalResult ShowModal() { return form_->ShowModal(); }

    // Handlers.
    void FormShow();
    void FormActivate();
    void FormClose();
    void Button5Click();
    void ButtonBackClick();
    void ButtonFowardClick();
    void ButtonHomeClick();
    void ButtonBBSClick();
    void Button1Click();
    void PanelColorClick();
    void ButtonBGAddClick();
    void ButtonExecClick();
    void Button2Click();
    void Button3Click();

    // Writes the ten keys and flushes the file: true when all ten were
    // written. A port that does not convert keeps the stored one; the other
    // nine are saved all the same.
    bool SaveSettings();

    forms::Component* PageControl1;
    forms::Component* CppWebBrowser1;
    forms::Component* CheckBoxBGColor;
    forms::Component* PanelColor;
    forms::Component* CheckBoxBGImage;
    forms::Component* EditBgImage;
    forms::Component* ComboBoxIcon;
    forms::Component* CheckBoxExec;
    forms::Component* EditExec;
    forms::Component* CheckBox3;
    forms::Component* Edit6;
    forms::Component* MaskEdit1;
    forms::Component* OpenDialog1;
    // EXTRA: the switches beyond the original tool.
    forms::Component* CheckBoxHttps;
    forms::Component* CheckBoxPspImages;
    forms::Component* CheckBoxPspPages;
    forms::Component* CheckBoxReader;
    forms::Component* ComboBoxParallel;
    forms::Component* ComboBoxFavorites;

private:
    void OfferExtras();
    void LoadExtras(const platform::MemIniFile& store);
    void SaveExtras(platform::MemIniFile& store);

    // The open dialog with `filter`; the chosen path goes into `field`. The
    // current directory (where TORVANE.ini and the icons are found) is the
    // same afterwards, whatever the dialog did.
    void ChooseFileInto(const std::string& filter, forms::Component& field);

    std::unique_ptr<forms::Form> form_;
    std::string layoutCaption_;
    std::vector<std::string> favoritesValues_;  // FAVORITES_SOURCE of each entry
    bool opening_ = false;
};

// The port field's text as a number: unfilled positions after the digits are
// ignored; otherwise as strict as any integer of the store. False when it
// does not convert (an empty field among others).
bool PortFieldValue(const std::string& text, int& port);

} // namespace torvane::settings

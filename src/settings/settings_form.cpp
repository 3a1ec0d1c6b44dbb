/*
 * Implements the settings window. The constructor builds the form from its resource, looks up each
 * named control and binds the resource's event names to the member handlers. Loading happens once
 * per opening: FormShow sets a flag, and the first FormActivate clears it and fills the controls
 * from TORVANE.ini, after marking the switches this build cannot serve. FormClose writes
 * everything back through SaveSettings, where extension keys are written only once they are in
 * use. favoritesValues_ runs parallel to the favourites drop-down, so the selected index picks the
 * value to store.
 */
#include "settings/settings_form.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/files.h"
#include "platform/http_client.h"
#include "html/document.h"
#include "platform/images.h"
#include "platform/resources.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "settings/extensions.h"
#include "settings/external_program.h"
#include "settings/favorites_source.h"
#include "settings/settings_store.h"
#include "settings/site_addresses.h"

namespace torvane::settings {

using forms::Kind;

namespace {

// The port shown when PROXY_PORT is missing, the same 8080 that GetExtensions assumes.
constexpr std::int32_t kDefaultPort = 8080;
// The panel colour used when BG_COLOR is missing. Saved unchanged, it is written back as
// "0xEEEEEE".
constexpr std::int32_t kDefaultColour = 0xEEEEEE;

std::string PageAddress(const char* page) { return platform::resources::FileUrl(page); }

// An extension key goes into the file only once it is in use, so that a file
// without one stays exactly as it was.
void WriteOptional(platform::MemIniFile& store, const char* key, const std::string& value, const std::string& def) {
    const char* const absent = "\x01";
    // Reading with the `absent` default tells whether the key is in the file. For example, HTTPS
    // left unticked in a file without HTTPS_ENABLE writes nothing. Once the key is present, or the
    // box has been ticked, it is always written, so unticking it later stores "0".
    if (value != def || store.ReadString(kGeneral, key, absent) != absent) store.WriteString(kGeneral, key, value);
}

// Folds ASCII letters only, so LoadExtras matches a stored "Firefox" with the "firefox" entry.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

bool PortFieldValue(const std::string& text, int& port) {
    // Only trailing spaces, left by the mask's unfilled positions, are dropped, so "8080  " is
    // parsed as "8080". Everything else is left to ParseIniInteger.
    std::string digits = text;
    while (!digits.empty() && digits.back() == ' ') digits.pop_back();
    std::int32_t value = 0;
    // On failure, port keeps whatever value the caller gave it.
    if (!platform::ParseIniInteger(digits, value)) return false;
    port = value;
    return true;
}

TForm2::TForm2() : form_(forms::Form::FromResource("form2.json")) {
    // The resource's caption is kept here so that FormShow can append the version to it on every
    // opening without appending it twice.
    layoutCaption_ = form_->Caption();
    PageControl1 = &form_->Get("PageControl1", Kind::PageControl);
    CppWebBrowser1 = &form_->Get("CppWebBrowser1", Kind::WebBrowser);
    CheckBoxBGColor = &form_->Get("CheckBoxBGColor", Kind::CheckBox);
    PanelColor = &form_->Get("PanelColor", Kind::Panel);
    CheckBoxBGImage = &form_->Get("CheckBoxBGImage", Kind::CheckBox);
    EditBgImage = &form_->Get("EditBgImage", Kind::Edit);
    ComboBoxIcon = &form_->Get("ComboBoxIcon", Kind::ComboBox);
    CheckBoxExec = &form_->Get("CheckBoxExec", Kind::CheckBox);
    EditExec = &form_->Get("EditExec", Kind::Edit);
    CheckBox3 = &form_->Get("CheckBox3", Kind::CheckBox);
    Edit6 = &form_->Get("Edit6", Kind::Edit);
    MaskEdit1 = &form_->Get("MaskEdit1", Kind::MaskEdit);
    OpenDialog1 = &form_->Get("OpenDialog1", Kind::OpenDialog);
    CheckBoxHttps = &form_->Get("CheckBoxHttps", Kind::CheckBox);
    CheckBoxPspImages = &form_->Get("CheckBoxPspImages", Kind::CheckBox);
    CheckBoxPspPages = &form_->Get("CheckBoxPspPages", Kind::CheckBox);
    CheckBoxReader = &form_->Get("CheckBoxReader", Kind::CheckBox);
    ComboBoxParallel = &form_->Get("ComboBoxParallel", Kind::ComboBox);
    ComboBoxFavorites = &form_->Get("ComboBoxFavorites", Kind::ComboBox);
    // Each lambda captures this, so the handlers act on this object's control pointers.
    form_->Bind({
        {"FormShow", [this] { FormShow(); }},
        {"FormActivate", [this] { FormActivate(); }},
        {"FormClose", [this] { FormClose(); }},
        {"Button5Click", [this] { Button5Click(); }},
        {"ButtonBackClick", [this] { ButtonBackClick(); }},
        {"ButtonFowardClick", [this] { ButtonFowardClick(); }},
        {"ButtonHomeClick", [this] { ButtonHomeClick(); }},
        {"ButtonBBSClick", [this] { ButtonBBSClick(); }},
        {"Button1Click", [this] { Button1Click(); }},
        {"PanelColorClick", [this] { PanelColorClick(); }},
        {"ButtonBGAddClick", [this] { ButtonBGAddClick(); }},
        {"ButtonExecClick", [this] { ButtonExecClick(); }},
        {"Button2Click", [this] { Button2Click(); }},
        {"Button3Click", [this] { Button3Click(); }},
    });
}

void TForm2::FormShow() {
    form_->SetCaption(layoutCaption_ + " " + "Ver.2.03");
    // Arms the single load in FormActivate. Without it, the activation would leave the controls
    // unfilled.
    opening_ = true;
}

void TForm2::FormActivate() {
    // Only the activation that comes with opening loads the controls: the
    // window is also activated when one of its own message boxes closes, and
    // reloading then would throw away the user's unsaved edits.
    if (!opening_) return;
    opening_ = false;

    // Every opening starts on the first tab.
    PageControl1->SetActivePageIndex(0);
    const platform::MemIniFile store = OpenSettingsStore();
    CheckBox3->SetChecked(store.ReadBool(kGeneral, PROXY_ENABLE, false));
    Edit6->SetText(store.ReadString(kGeneral, PROXY_HOST, ""));
    MaskEdit1->SetText(std::to_string(store.ReadInteger(kGeneral, PROXY_PORT, kDefaultPort)));
    CheckBoxBGColor->SetChecked(store.ReadBool(kGeneral, BG_COLOR_ENABLE, false));
    PanelColor->SetColour(static_cast<forms::Colour>(store.ReadInteger(kGeneral, BG_COLOR, kDefaultColour)));
    CheckBoxBGImage->SetChecked(store.ReadBool(kGeneral, BG_IMAGE_ENABLE, false));
    EditBgImage->SetText(store.ReadString(kGeneral, BG_IMAGE_PATH, ""));
    ComboBoxIcon->SetItemIndex(store.ReadInteger(kGeneral, ICON, 0));
    CheckBoxExec->SetChecked(store.ReadBool(kGeneral, EXEC_ENABLE, false));
    EditExec->SetText(store.ReadString(kGeneral, EXEC_PATH, ""));
    // Asked here, not when the window is made: the answers load libraries
    // (TLS, images) that the program's start need not wait for.
    OfferExtras();
    LoadExtras(store);
    CppWebBrowser1->Navigate(PageAddress(site::kLocalInfoPage));
}

void TForm2::OfferExtras() {
    // A switch this build cannot honour is shown disabled, saying so; its
    // stored value is kept as it is.
    const std::string notAvailable = "NOT AVAILABLE IN THIS BUILD";
    if (!platform::HttpsAvailable()) {
        CheckBoxHttps->SetEnabled(false);
        CheckBoxHttps->SetCaption("HTTPS PAGES: " + notAvailable);
    }
    if (!platform::images::Available()) {
        CheckBoxPspImages->SetEnabled(false);
        CheckBoxPspImages->SetCaption("CONVERT IMAGES FOR THE PSP: " + notAvailable);
    }
    if (!html::Available()) {
        CheckBoxPspPages->SetEnabled(false);
        CheckBoxPspPages->SetCaption("PAGES FOR THE PSP: " + notAvailable);
        CheckBoxReader->SetEnabled(false);
        CheckBoxReader->SetCaption("READER PAGES: " + notAvailable);
    }
    if (!platform::ParallelDownloadsAvailable()) {
        ComboBoxParallel->SetEnabled(false);
        // The note label is looked up only here, so no member holds it.
        form_->Get("LabelParallelNote", Kind::Label).SetCaption(notAvailable);
    }
}

void TForm2::LoadExtras(const platform::MemIniFile& store) {
    // Disabled boxes still get their stored tick, so SaveExtras writes the same value back.
    CheckBoxHttps->SetChecked(store.ReadBool(kGeneral, HTTPS_ENABLE, false));
    CheckBoxPspImages->SetChecked(store.ReadBool(kGeneral, PSP_IMAGES, false));
    CheckBoxPspPages->SetChecked(store.ReadBool(kGeneral, PSP_PAGES, false));
    CheckBoxReader->SetChecked(store.ReadBool(kGeneral, READER, false));
    // Entry i stands for i + 1 downloads: a stored 4 selects entry 3, and a stored 0 is clamped to
    // entry 0.
    ComboBoxParallel->SetItemIndex(
        std::clamp(store.ReadInteger(kGeneral, PARALLEL_DOWNLOADS, 1), 1, kMaxParallelDownloads) - 1);

    std::vector<std::string> labels;
    // Cleared because every opening loads again, and would otherwise add a second set of values
    // behind the first.
    favoritesValues_.clear();
    for (const FavoritesSourceChoice& choice : OfferedFavoritesSources()) {
        labels.push_back(choice.label);
        favoritesValues_.push_back(choice.value);
    }
    const std::string stored = store.ReadString(kGeneral, FAVORITES_SOURCE, "");
    // An empty stored value selects the first entry, the Favorites folder.
    int chosen = 0;
    if (!stored.empty()) {
        chosen = -1;
        for (std::size_t i = 0; i < favoritesValues_.size(); ++i)
            if (favoritesValues_[i] == Lower(stored)) chosen = static_cast<int>(i);
        if (chosen < 0) {
            // A bookmarks file, or a value this build cannot read: shown as it
            // is and kept unless the user picks another.
            const std::string described = DescribeFavoritesSource(stored);
            labels.push_back(described.empty() ? stored : described);
            // The stored text itself, not its description, is kept, so saving with this entry
            // selected writes the value back unchanged.
            favoritesValues_.push_back(stored);
            chosen = static_cast<int>(labels.size()) - 1;
        }
    }
    ComboBoxFavorites->SetItems(labels);
    ComboBoxFavorites->SetItemIndex(chosen);
}

void TForm2::SaveExtras(platform::MemIniFile& store) {
    // Ticks are stored as "1" or "0". The default "0" keeps a file that was never ticked free of
    // the key.
    WriteOptional(store, HTTPS_ENABLE, CheckBoxHttps->Checked() ? "1" : "0", "0");
    WriteOptional(store, PSP_IMAGES, CheckBoxPspImages->Checked() ? "1" : "0", "0");
    WriteOptional(store, PSP_PAGES, CheckBoxPspPages->Checked() ? "1" : "0", "0");
    WriteOptional(store, READER, CheckBoxReader->Checked() ? "1" : "0", "0");
    // Turns the entry index back into a count. A negative index counts as entry 0, so 1 download.
    WriteOptional(store, PARALLEL_DOWNLOADS, std::to_string(std::max(ComboBoxParallel->ItemIndex(), 0) + 1), "1");
    const int chosen = ComboBoxFavorites->ItemIndex();
    // Nothing is written when no entry is selected. Choosing "folder" writes it only if the key is
    // already in the file.
    if (chosen >= 0 && chosen < static_cast<int>(favoritesValues_.size()))
        WriteOptional(store, FAVORITES_SOURCE, favoritesValues_[chosen], "folder");
}

void TForm2::FormClose() { SaveSettings(); }

// All keys go into the in-memory store first, and the file is written once by UpdateFile. A
// failure before that point leaves the file without any of the edits.
bool TForm2::SaveSettings() {
    try {
        platform::MemIniFile store = OpenSettingsStore();
        store.WriteBool(kGeneral, PROXY_ENABLE, CheckBox3->Checked());
        store.WriteString(kGeneral, PROXY_HOST, Edit6->Text());
        int port = 0;
        const bool portConverts = PortFieldValue(MaskEdit1->Text(), port);
        // A port that does not convert is skipped rather than written as 0, and it makes the
        // result false.
        if (portConverts) store.WriteInteger(kGeneral, PROXY_PORT, port);
        store.WriteBool(kGeneral, BG_COLOR_ENABLE, CheckBoxBGColor->Checked());
        char colour[16];
        // Six hex digits after "0x", so 0xEEEEEE is written as "0xEEEEEE". Sixteen bytes hold any
        // 32-bit value in this form.
        std::snprintf(colour, sizeof colour, "0x%06X", static_cast<unsigned>(PanelColor->GetColour()));
        store.WriteString(kGeneral, BG_COLOR, colour);
        store.WriteBool(kGeneral, BG_IMAGE_ENABLE, CheckBoxBGImage->Checked());
        store.WriteString(kGeneral, BG_IMAGE_PATH, EditBgImage->Text());
        store.WriteInteger(kGeneral, ICON, ComboBoxIcon->ItemIndex());
        store.WriteBool(kGeneral, EXEC_ENABLE, CheckBoxExec->Checked());
        store.WriteString(kGeneral, EXEC_PATH, EditExec->Text());
        SaveExtras(store);
        store.UpdateFile();
        return portConverts;
    } catch (const std::exception&) {
        // A file that cannot be read or written: it keeps its content.
        return false;
    }
}

void TForm2::Button5Click() { form_->Close(forms::ModalResult::Cancel); }

void TForm2::ButtonBackClick() { CppWebBrowser1->GoBack(); }

void TForm2::ButtonFowardClick() { CppWebBrowser1->GoForward(); }

void TForm2::ButtonHomeClick() { CppWebBrowser1->Navigate(PageAddress(site::kLocalInfoPage)); }

void TForm2::ButtonBBSClick() { CppWebBrowser1->Navigate(PageAddress(site::kLocalBoardPage)); }

// Goes to the system shell, not to the embedded browser.
void TForm2::Button1Click() { RunExternalProgram(site::kBlogPage); }

void TForm2::PanelColorClick() {
    std::uint32_t colour = 0;
    // The panel keeps its colour when the colour dialog is cancelled.
    if (platform::CurrentUi().ChooseColor(colour)) PanelColor->SetColour(colour);
}

void TForm2::ChooseFileInto(const std::string& filter, forms::Component& field) {
    // Saved first, because the dialog may change the current directory.
    const std::string before = platform::files::CurrentDirectory();
    std::string path;
    const bool confirmed = platform::CurrentUi().ChooseFile(filter, path);
    if (confirmed) field.SetText(path);
    // Restored whether or not a file was chosen.
    platform::files::SetCurrentDirectory(before);
}

// Pairs of a label and a pattern: JPEG and GIF images only.
void TForm2::ButtonBGAddClick() { ChooseFileInto("*.jpg|*.jpg|*.gif|*.gif", *EditBgImage); }

// Programs first, then any file.
void TForm2::ButtonExecClick() { ChooseFileInto("*.exe|*.exe|*.*|*.*", *EditExec); }

// Shows which family GetOsFamily reports: NT or 9x.
void TForm2::Button2Click() { platform::CurrentUi().ShowMessage(GetOsFamily() ? "NT" : "9x"); }

void TForm2::Button3Click() { platform::CurrentUi().ShowMessage(platform::system::LoggedOnUserName()); }

} // namespace torvane::settings

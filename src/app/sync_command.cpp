#include "app/sync_command.h"

#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/string_list.h"
#include "platform/system.h"
#include "settings/external_program.h"
#include "settings/settings_store.h"
#include "sync/browser_favorites.h"
#include "sync/favorites_reader.h"
#include "sync/psp_bookmark.h"
#include "sync/sync_run.h"

namespace torvane::app {

namespace files = platform::files;

namespace {

// Puts the window back to idle however the busy part of the command ends.
class BusyState {
public:
    explicit BusyState(MainWindow& form) : form_(form) {
        form_.EnableControls(false);
        form_.ShowBusyIndicator(true);
    }
    ~BusyState() {
        form_.EnableControls(true);
        form_.ShowBusyIndicator(false);
    }
    BusyState(const BusyState&) = delete;
    BusyState& operator=(const BusyState&) = delete;

private:
    MainWindow& form_;
};

} // namespace

SyncOutcome BitBtn1Click(MainWindow& form) {
    if (form.SelectedDriveIndex() == -1) {
        form.ShowMessage("Pls. choose PSP Drive.");
        return SyncOutcome::Stopped;
    }
    form.StopFlag = false;
    // A browser's bookmarks are read before anything on the stick changes; they
    // have no PSP_SYNC folder to make (the browser is never written).
    std::optional<sync::BrowserFavorites> browser;
    if (!sync::ReadFavoritesSource(form, browser)) return SyncOutcome::Stopped;
    if (!EnsureWwwFolder(form)) return SyncOutcome::Stopped;
    if (!browser && !EnsurePspSyncFolder(form)) return SyncOutcome::Stopped;
    if (!sync::RegisterPspBookmark(form)) return SyncOutcome::Stopped;

    BusyState busy(form);
    if (!ConfirmCleanWww(form)) return SyncOutcome::Stopped;

    {
        auto store = settings::OpenSettingsStore();
        if (store.ReadBool(settings::kGeneral, settings::EXEC_ENABLE, false))
            settings::RunExternalProgram(store.ReadString(settings::kGeneral, settings::EXEC_PATH, ""));
    }
    try {
        sync::SyncBookMarks(form, browser ? &*browser : nullptr);
    } catch (const platform::MediumError& e) {
        // The stick failed under the run (full, read-only, pulled): unlike a
        // download that fails on the network, this ends the run, and says so.
        form.ShowMessage(e.Fault() == files::WriteFault::MediumFull ? "the PSP drive is full"
                                                                    : "cannot write to the PSP drive");
        return SyncOutcome::Stopped;
    }
    return SyncOutcome::Completed;
}

namespace {

// Makes one folder level and says how it went.
bool MakeFolder(MainWindow& form, const std::string& path, const char* failed, const char* made) {
    if (!files::MakeDirectory(path)) {
        form.ShowMessage(failed);
        return false;
    }
    form.ShowMessage(made);
    return true;
}

} // namespace

bool EnsureWwwFolder(MainWindow& form) {
    const std::string www = sync::GetPspWwwPath(form);
    if (files::DirectoryExists(www)) {
        // A www that is a link off the stick (to a folder of the user's, say)
        // would have that folder emptied by the clean-up: refused.
        if (files::StaysOnDrive(www)) return true;
        form.ShowMessage("fail to make WWW folder");
        return false;
    }
    if (!form.AskQuestion("WWW folder has not found in your PSP.\n Can I make it?")) return false;
    return MakeFolder(form, www, "fail to make WWW folder", "making folder success");
}

bool EnsurePspSyncFolder(MainWindow& form) {
    // The folder the sync run captures from, on every system: the PSP_SYNC
    // sub-folder of the Favorites folder it reads.
    const std::string folder = sync::GetFavoritesPath() + "\\PSP_SYNC";
    if (files::DirectoryExists(folder)) return true;
    return MakeFolder(form, folder, "fail to make PSP_SYNC folder", "making PSP_SYNC folder success");
}

bool ConfirmCleanWww(MainWindow& form) {
    const bool noDialog =
        settings::OpenSettingsStore().ReadBool(settings::kGeneral, settings::NO_DEL_WWW_DLG, false);
    if (!noDialog && !form.ShowCleanConfirmDialog()) return false;
    CleanWwwFolder(form);
    return true;
}

void CleanWwwFolder(MainWindow& form) {
    const std::string www = sync::GetPspWwwPath(form);
    // Only ever on the stick (EnsureWwwFolder has said so to the user).
    if (!files::StaysOnDrive(www)) return;
    platform::StringList entries;
    sync::ListShortcuts(www + "\\*.*", entries);
    if (entries.IsEmptyPlaceholder()) return;

    form.AddLog("cleanning WWW folder...");
    for (const std::string& name : entries.Lines()) {
        // Failures (read-only files, files in use) are passed over.
        if (name != ".") files::Remove(www + "\\" + name);
    }
    // Hidden files stay, but not the temporary files that a killed run or a
    // pulled stick left behind.
    files::RemoveLeftoverTemporaryFiles(www);
}

void CheckBox1Click(bool checked) {
    auto store = settings::OpenSettingsStore();
    store.WriteBool(settings::kGeneral, settings::NO_DEL_WWW_DLG, checked);
    store.UpdateFile();
}

} // namespace torvane::app

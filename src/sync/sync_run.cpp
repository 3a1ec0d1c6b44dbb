#include "sync/sync_run.h"

#include <string>
#include <vector>

#include "capture/capture_loop.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "platform/string_list.h"
#include "settings/extensions.h"
#include "settings/settings_store.h"
#include "sync/favorites_reader.h"
#include "sync/page_writer.h"

namespace torvane::sync {

namespace {

struct IconSet {
    const char* folder;
    const char* shortcut;
    const char* pspSync;
};
constexpr IconSet kBlackIcons{"folder.gif", "txt.gif", "mstick.gif"};
constexpr IconSet kWhiteIcons{"folder_w.gif", "txt_w.gif", "mstick_w.gif"};

// The working directory's icon wins; the installed copy stands in for one it
// lacks, so pages never point at missing icons.
std::string IconSource(const char* name) {
    const std::string local = std::string(".\\") + name;
    if (platform::files::FileExists(local)) return local;
    return platform::resources::FilePath(std::string("icons/") + name);
}

} // namespace

bool SyncBookMarks(platform::MainWindow& form, const BrowserFavorites* browser) {
    StringList names, urls, folders, noFolders, pageText, relatedUrls;

    const IconSet& icons = settings::GetIconSet() == 0 ? kBlackIcons : kWhiteIcons;

    bool bgImage = false;
    std::string bgImagePath;
    {
        auto store = settings::OpenSettingsStore();
        bgImage = store.ReadBool(settings::kGeneral, settings::BG_IMAGE_ENABLE, false);
        if (bgImage) bgImagePath = store.ReadString(settings::kGeneral, settings::BG_IMAGE_PATH, "");
    }

    // Copies that fail do not matter to the run: the pages still work.
    const std::string www = GetPspWwwPath(form);
    namespace files = platform::files;
    files::Copy(IconSource(icons.folder), www + "\\folder.gif", false);
    files::Copy(IconSource(icons.shortcut), www + "\\txt.gif", false);
    files::Copy(IconSource(icons.pspSync), www + "\\mstick.gif", false);
    if (bgImage) files::Copy(bgImagePath, www + "\\" + FileNamePart(bgImagePath), false);

    // The Favorites folder, or a browser's bookmarks shaped like it.
    const std::string favorites = browser ? std::string() : GetFavoritesPath();
    const auto readShortcuts = [&](const std::string& entry) {
        if (browser)
            browser->ReadShortcuts(entry, names, urls);
        else
            ReadShortcuts(entry.empty() ? favorites : favorites + "\\" + entry, names, urls);
    };
    if (browser)
        browser->ListFolders(folders);
    else
        ListFolders(favorites + "\\*", folders);
    // Reader pages take names of their own, which folder pages then avoid;
    // a build that cannot make them links none.
    const bool readerPages = settings::GetExtensions().reader && capture::ReaderPagesAvailable();
    readShortcuts("");
    WriteLinkPage(form, "sync.html", names, urls, folders, readerPages);

    // The names the top page links; no two of them differ only in case.
    const std::vector<std::string> pages = FolderPageNames(folders, readerPages);
    for (std::size_t i = 0; i != folders.Count(); ++i) {
        const std::string& entry = folders[i];
        // The empty name stands for a Favorites folder that could not be
        // searched; it names no folder and gets no page.
        if (entry == "." || entry == ".." || entry.empty()) continue;
        if (entry == "PSP_SYNC") {
            readShortcuts("PSP_SYNC");
            WritePspSyncPage(form, "PSP_SYNC.html", names, urls, readerPages);
            if (!names.IsEmptyPlaceholder()) {
                const settings::Extensions extensions = settings::GetExtensions();
                capture::CaptureOptions options;
                options.https = extensions.httpsEnable;
                options.pspImages = extensions.pspImages;
                options.pspPages = extensions.pspPages;
                options.reader = readerPages;
                if (readerPages) options.pageHead = PageHead();
                options.parallel = extensions.parallelDownloads;
                options.proxyHost = extensions.proxy.host;
                options.proxyPort = extensions.proxy.port;
                capture::CapturePspSyncPages(form, names, urls, pageText, relatedUrls, options);
            }
            names.Clear();
            urls.Clear();
            continue;
        }
        readShortcuts(entry);
        WriteLinkPage(form, pages[i], names, urls, noFolders, readerPages);
    }

    form.AddLog(" END ----------------");
    return true;
}

} // namespace torvane::sync

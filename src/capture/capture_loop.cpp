#include "capture/capture_loop.h"

#include <string>

#include "capture/http_fetch.h"
#include "capture/img_urls.h"
#include "platform/code_page.h"
#include "platform/error.h"
#include "platform/files.h"

namespace torvane::capture {

namespace {

// Forces a page's files to the stick. A failure here is the stick's own (the
// www folder was there at the start of the run): full, read-only, failing,
// or pulled and gone, which a write-back error or a missing folder tells.
void FlushPage(const std::string& www) {
    platform::files::WriteFault fault = platform::files::WriteFault::None;
    if (platform::files::FlushToDisk(www, &fault)) return;
    throw platform::MediumError(fault == platform::files::WriteFault::MediumFull
                                    ? fault
                                    : platform::files::WriteFault::MediumFailed,
                                "Cannot write to \"" + www + "\"");
}

} // namespace

void CapturePspSyncPages(platform::MainWindow& form, const platform::StringList& names,
                         const platform::StringList& urls, platform::StringList& pageText,
                         platform::StringList& relatedUrls) {
    const std::string www = platform::GetPspWwwPath(form);
    for (std::size_t j = 0; j != names.Count(); ++j) {
        if (form.StopFlag) break;
        pageText.Clear();

        // A URL list shorter than the name list cannot come from the reader;
        // treat a missing address like an empty one.
        const std::string url = j < urls.Count() ? urls[j] : std::string();
        form.AddLog("phase [1] \t" + url);

        // Requested as a browser would ("a page.html" as a%20page.html); the
        // log keeps the shortcut's own text.
        const std::string address = BrowserUrl(url);
        const std::string page = www + "\\DL" + std::to_string(j) + ".html";
        std::string finalUrl;
        // A stop ends the download in progress; the next round of the loop
        // then ends the capture.
        if (!GetHTTPFile(address, page, form.NMHTTP1(), form.DownloadBusyFlag, &finalUrl, &form.StopFlag))
            continue;

        // Held whole: a zero byte in the body does not end the page.
        auto bytes = platform::files::ReadAll(page);
        if (!bytes) throw platform::Error("Cannot open file \"" + page + "\"");
        pageText.SetText(*bytes, /*stopAtZero=*/false);
        // A whole text of at most two characters (nothing, or one line end):
        // told from the list itself rather than by joining a large page.
        if (pageText.Count() == 0 || pageText.IsEmptyPlaceholder()) continue;

        form.AddLog(platform::SystemText("phase [2] (1分程度)\t") + url);
        GetImgURLs(pageText, relatedUrls, static_cast<int>(j), finalUrl.empty() ? address : finalUrl,
                   form.StopFlag, [&form] { form.ProcessMessages(); });
        pageText.SaveToFile(page);

        form.AddLog(platform::SystemText("phase [3] \t 関連ファイルのダウンロードループ開始"));
        for (std::size_t n = 0; n != relatedUrls.Count(); ++n) {
            const std::string& related = relatedUrls[n];
            form.AddLog(related);
            if (form.StopFlag) break;
            GetHTTPFile(related,
                        www + "\\DL" + std::to_string(j) + "_" + std::to_string(n) + UrlExtension(related),
                        form.NMHTTP1(), form.DownloadBusyFlag, nullptr, &form.StopFlag);
            if (n + 1 == static_cast<std::size_t>(kMaxRelatedFiles)) break;
        }
        FlushPage(www);
    }
    // Pages passed over above were downloaded but not flushed yet.
    FlushPage(www);
}

} // namespace torvane::capture

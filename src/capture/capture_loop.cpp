#include "capture/capture_loop.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/http_fetch.h"
#include "capture/img_urls.h"
#include "capture/psp_images.h"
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

// A file the capture writes whole (the page), replaced atomically and forced
// to the medium; a failure raises the error a failed save raises. Nothing is
// opened on the medium before the first bytes are ready.
class PageFile {
public:
    explicit PageFile(std::string path) : path_(std::move(path)) {}
    bool Write(std::string_view bytes) { return Opened() && out_.Write(bytes); }
    void Commit() {
        if (!Opened() || !out_.Commit(/*flushToDisk=*/true)) Fail();
    }
    [[noreturn]] void Fail() {
        const platform::files::WriteFault fault = out_.Fault();
        out_.Abort();
        const std::string message = "Cannot create file \"" + path_ + "\"";
        if (platform::files::IsMediumFault(fault)) throw platform::MediumError(fault, message);
        throw platform::Error(message);
    }

private:
    bool Opened() {
        if (!open_) open_ = out_.Open(path_);
        return open_;
    }

    std::string path_;
    platform::files::AtomicFileWriter out_;
    bool open_ = false;
};

// What the page list would hold of these bytes has a whole text of at most
// two characters: nothing, or a single line end.
bool IsBlank(std::string_view bytes) {
    return bytes.empty() || bytes == "\r" || bytes == "\n" || bytes == "\r\n";
}

// A related file stored under another extension than the page names it.
struct Renamed {
    std::size_t n;
    std::string name;  // the local name it has now
};

// The saved page names the renamed files by their new names: the local names
// at the places the rewrite noted are replaced, nothing else.
void RenameInPage(const std::string& page, const std::vector<NamePlace>& places, std::vector<Renamed> renamed) {
    const std::optional<std::string> bytes = platform::files::ReadAll(page);
    if (!bytes) throw platform::Error("Cannot open file \"" + page + "\"");
    std::sort(renamed.begin(), renamed.end(), [](const Renamed& a, const Renamed& b) { return a.n < b.n; });
    PageFile out(page);
    std::string_view rest = *bytes;
    std::uint64_t at = 0;  // offset of `rest` in the page
    bool ok = true;
    for (const Renamed& r : renamed) {
        if (r.n >= places.size() || places[r.n].offset < at || places[r.n].offset + places[r.n].length > bytes->size())
            continue;
        const std::size_t cut = static_cast<std::size_t>(places[r.n].offset - at);
        ok = ok && out.Write(rest.substr(0, cut)) && out.Write(r.name);
        rest.remove_prefix(cut + places[r.n].length);
        at = places[r.n].offset + places[r.n].length;
    }
    ok = ok && out.Write(rest);
    if (!ok) out.Fail();
    out.Commit();
}

} // namespace

void CapturePspSyncPages(platform::MainWindow& form, const platform::StringList& names,
                         const platform::StringList& urls, platform::StringList& pageText,
                         platform::StringList& relatedUrls, const CaptureOptions& options) {
    const std::string www = platform::GetPspWwwPath(form);
    platform::HttpClient& client = form.NMHTTP1();
    client.HttpsEnabled = options.https;
    // Hosts found unreachable are given up for the rest of this run only.
    FetchRun run([&form](const std::string& line) { form.AddLog(line); });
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
        if (!GetHTTPFile(address, page, client, form.DownloadBusyFlag, &finalUrl, &form.StopFlag, &run)) continue;

        // The page is held once, as downloaded (a zero byte does not end
        // it), and its rewritten form goes straight to the file: the same
        // bytes as the page list saved after the rewrite, at half the memory.
        std::vector<NamePlace> places;
        {
            const std::optional<std::string> bytes = platform::files::ReadAll(page);
            if (!bytes) throw platform::Error("Cannot open file \"" + page + "\"");
            if (IsBlank(*bytes)) continue;

            form.AddLog(platform::SystemText("phase [2] (1分程度)\t") + url);
            PageFile out(page);
            const bool written = RewritePage(
                *bytes, relatedUrls, static_cast<int>(j), finalUrl.empty() ? address : finalUrl, form.StopFlag,
                [&form] { form.ProcessMessages(); }, [&out](std::string_view piece) { return out.Write(piece); },
                options.pspImages ? &places : nullptr);
            if (!written) out.Fail();
            out.Commit();
        }

        form.AddLog(platform::SystemText("phase [3] \t 関連ファイルのダウンロードループ開始"));
        const std::size_t count = std::min<std::size_t>(relatedUrls.Count(), kMaxRelatedFiles);
        const std::string stem = www + "\\DL" + std::to_string(j) + "_";
        std::vector<Renamed> renamed;
        auto stored = [&](std::size_t n) {
            if (!options.pspImages) return;
            const std::string extension = UrlExtension(relatedUrls[n]);
            const std::string now = FitImageForPsp(stem + std::to_string(n), extension);
            if (now != extension) renamed.push_back({n, "DL" + std::to_string(j) + "_" + std::to_string(n) + now});
        };
        if (options.parallel <= 1) {
            for (std::size_t n = 0; n != count; ++n) {
                const std::string& related = relatedUrls[n];
                form.AddLog(related);
                if (form.StopFlag) break;
                if (GetHTTPFile(related, stem + std::to_string(n) + UrlExtension(related), client,
                                form.DownloadBusyFlag, nullptr, &form.StopFlag, &run))
                    stored(n);
            }
        } else {
            // The same log lines and stop test, each as its download starts.
            // The images are converted once the downloads are over: a long
            // conversion in between would hold up the transfers under way.
            std::vector<std::size_t> downloaded;
            GetHTTPFiles(
                options.parallel, client, form.DownloadBusyFlag, &form.StopFlag,
                [&](std::size_t n) -> std::optional<FileRequest> {
                    if (n >= count) return std::nullopt;
                    const std::string& related = relatedUrls[n];
                    form.AddLog(related);
                    if (form.StopFlag) return std::nullopt;
                    return FileRequest{related, stem + std::to_string(n) + UrlExtension(related)};
                },
                [&](std::size_t n, bool ok) {
                    if (ok) downloaded.push_back(n);
                },
                &run);
            for (std::size_t n : downloaded) stored(n);
        }
        if (!renamed.empty()) RenameInPage(page, places, std::move(renamed));
        FlushPage(www);
    }
    // Pages passed over above were downloaded but not flushed yet.
    FlushPage(www);
}

} // namespace torvane::capture

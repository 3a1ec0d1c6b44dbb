#include "capture/capture_loop.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/http_fetch.h"
#include "capture/img_urls.h"
#include "capture/psp_images.h"
#include "capture/psp_pages.h"
#include "capture/reader_links.h"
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
    // `flushToDisk` false: FlushPage forces it with the page's other files.
    void Commit(bool flushToDisk = true) {
        if (!Opened() || !out_.Commit(flushToDisk)) Fail();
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

// A related file stored under another extension than the files name it.
struct Renamed {
    std::size_t n;
    std::string name;  // the local name it has now
};

// The file names the renamed files by their new names: the local names at
// the places noted when it was written are replaced, nothing else.
void RenameInFile(const std::string& file, std::vector<NameAt> places, const std::vector<Renamed>& renamed) {
    std::map<std::size_t, const std::string*> now;
    for (const Renamed& r : renamed) now[r.n] = &r.name;
    std::erase_if(places, [&](const NameAt& p) { return !now.count(p.n); });
    if (places.empty()) return;
    const std::optional<std::string> bytes = platform::files::ReadAll(file);
    if (!bytes) throw platform::Error("Cannot open file \"" + file + "\"");
    std::sort(places.begin(), places.end(), [](const NameAt& a, const NameAt& b) { return a.offset < b.offset; });
    PageFile out(file);
    std::string_view rest = *bytes;
    std::uint64_t at = 0;  // offset of `rest` in the file
    bool ok = true;
    for (const NameAt& p : places) {
        if (p.offset < at || p.offset + p.length > bytes->size()) continue;
        const std::size_t cut = static_cast<std::size_t>(p.offset - at);
        ok = ok && out.Write(rest.substr(0, cut)) && out.Write(*now[p.n]);
        rest.remove_prefix(cut + p.length);
        at = p.offset + p.length;
    }
    ok = ok && out.Write(rest);
    if (!ok) out.Fail();
    out.Commit();
}

// The reader page of page j from its downloaded bytes, in parts beside it;
// its pictures are numbered by `number` among the page's related files, and
// where their names stand goes to `nameSites`.
void WriteReaderPages(std::string_view bytes, const std::string& pageAddress, std::size_t j, const std::string& www,
                      const CaptureOptions& options,
                      const std::function<std::optional<std::size_t>(const std::string&)>& number,
                      const std::function<std::string(std::size_t)>& localName,
                      std::map<std::string, std::vector<NameAt>>& nameSites) {
    CaptureLinks links(pageAddress, number, localName);
    reader::ReaderLayout layout;
    layout.head = options.pageHead;
    layout.fullPage = "DL" + std::to_string(j) + ".html";
    const std::string first = ReaderPageName(j);
    layout.stem = first.substr(0, first.size() - 5);
    for (const reader::ReaderPart& part : reader::MakeReaderPages(bytes, links, layout)) {
        const std::string file = www + "\\" + part.name;
        PageFile out(file);
        if (!out.Write(part.bytes)) out.Fail();
        out.Commit(/*flushToDisk=*/false);
        for (const reader::PicturePlace& p : part.pictures) nameSites[file].push_back({p.n, p.offset, p.length});
    }
}

} // namespace

bool ReaderPagesAvailable() { return reader::Available(); }

std::string ReaderPageName(std::size_t j, std::size_t part) {
    return "DL" + std::to_string(j) + "r" + (part <= 1 ? std::string() : std::to_string(part)) + ".html";
}

void CapturePspSyncPages(platform::MainWindow& form, const platform::StringList& names,
                         const platform::StringList& urls, platform::StringList& pageText,
                         platform::StringList& relatedUrls, const CaptureOptions& options) {
    const std::string www = platform::GetPspWwwPath(form);
    platform::HttpClient& client = form.NMHTTP1();
    client.HttpsEnabled = options.https;
    client.Proxy = options.proxyHost;
    client.ProxyPort = options.proxyPort;
    // Hosts found unreachable, and the proxy, are given up for the rest of
    // this run only.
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
        // Where each local name stands in a written file (the page, its
        // stylesheets), for the pictures renamed after conversion.
        std::map<std::string, std::vector<NameAt>> nameSites;
        RelatedFiles files(static_cast<int>(j));
        bool pspPage = false;
        {
            const std::optional<std::string> bytes = platform::files::ReadAll(page);
            if (!bytes) throw platform::Error("Cannot open file \"" + page + "\"");
            if (IsBlank(*bytes)) continue;

            form.AddLog(platform::SystemText("phase [2] (1分程度)\t") + url);
            const std::string pageAddress = finalUrl.empty() ? address : finalUrl;
            PageFile out(page);
            const auto write = [&out](std::string_view piece) { return out.Write(piece); };
            if (options.pspPages) {
                form.ProcessMessages();
                const PspRewrite result = RewritePspPage(*bytes, pageAddress, files, nameSites[page], write);
                if (result == PspRewrite::WriteFailed) out.Fail();
                pspPage = result == PspRewrite::Written;
                relatedUrls.Clear();
                for (const RelatedFile& f : files.Files()) relatedUrls.Add(f.url);
            }
            if (!pspPage) {
                // The scan, as ever (and for a page too large to parse).
                std::vector<NamePlace> places;
                if (!RewritePage(*bytes, relatedUrls, static_cast<int>(j), pageAddress, form.StopFlag,
                                 [&form] { form.ProcessMessages(); }, write, options.pspImages ? &places : nullptr))
                    out.Fail();
                for (std::size_t n = 0; n != places.size(); ++n)
                    nameSites[page].push_back({n, places[n].offset, places[n].length});
            }
            out.Commit();

            // The reader page, from the page as downloaded; a picture it shows
            // that the page's files hold already keeps its number.
            if (options.reader && !form.StopFlag) {
                form.ProcessMessages();
                if (pspPage) {
                    WriteReaderPages(
                        *bytes, pageAddress, j, www, options,
                        [&](const std::string& picture) { return files.Number(picture, RelatedKind::Picture); },
                        [&](std::size_t n) { return files.LocalName(n); }, nameSites);
                    relatedUrls.Clear();
                    for (const RelatedFile& f : files.Files()) relatedUrls.Add(f.url);
                } else {
                    WriteReaderPages(
                        *bytes, pageAddress, j, www, options,
                        [&](const std::string& picture) -> std::optional<std::size_t> {
                            for (std::size_t n = 0; n != relatedUrls.Count(); ++n)
                                if (relatedUrls[n] == picture) return n;
                            if (relatedUrls.Count() >= static_cast<std::size_t>(kMaxRelatedFiles)) return std::nullopt;
                            relatedUrls.Add(picture);
                            return relatedUrls.Count() - 1;
                        },
                        [&](std::size_t n) {
                            return "DL" + std::to_string(j) + "_" + std::to_string(n) + UrlExtension(relatedUrls[n]);
                        },
                        nameSites);
                }
            }
        }

        form.AddLog(platform::SystemText("phase [3] \t 関連ファイルのダウンロードループ開始"));
        const std::string stem = www + "\\DL" + std::to_string(j) + "_";
        auto extensionOf = [&](std::size_t n) {
            return pspPage ? files.Files()[n].extension : UrlExtension(relatedUrls[n]);
        };
        std::vector<Renamed> renamed;
        std::vector<std::string> replaced;
        std::vector<bool> stored;
        // A conversion runs while the window keeps processing its messages,
        // so that the stop button ends it at once.
        const platform::images::KeepGoing keepGoing = [&form] {
            form.ProcessMessages();
            return !form.StopFlag;
        };
        auto fit = [&](std::size_t n) {
            if (!options.pspImages || form.StopFlag) return;
            const std::string extension = extensionOf(n);
            const std::string local = "DL" + std::to_string(j) + "_" + std::to_string(n);
            FittedImage fitted = FitImageForPsp(stem + std::to_string(n), extension, options.imageLimits, keepGoing);
            if (!fitted.refusal.empty()) form.AddLog(local + extension + " not converted: " + fitted.refusal);
            if (fitted.extension != extension) renamed.push_back({n, local + fitted.extension});
            if (!fitted.replaced.empty()) replaced.push_back(std::move(fitted.replaced));
        };
        // Related files [from, to): one at a time, each converted as it
        // arrives, or up to N at once and converted once the downloads are
        // over, so that a long conversion does not hold up the transfers.
        // The same log lines and stop test either way, each as its download
        // starts.
        auto download = [&](std::size_t from, std::size_t to) {
            stored.resize(to, false);
            if (options.parallel <= 1) {
                for (std::size_t n = from; n != to; ++n) {
                    const std::string& related = relatedUrls[n];
                    form.AddLog(related);
                    if (form.StopFlag) break;
                    if (GetHTTPFile(related, stem + std::to_string(n) + extensionOf(n), client,
                                    form.DownloadBusyFlag, nullptr, &form.StopFlag, &run)) {
                        stored[n] = true;
                        fit(n);
                    }
                }
                return;
            }
            std::vector<std::size_t> downloaded;
            GetHTTPFiles(
                options.parallel, client, form.DownloadBusyFlag, &form.StopFlag,
                [&](std::size_t k) -> std::optional<FileRequest> {
                    const std::size_t n = from + k;
                    if (n >= to) return std::nullopt;
                    const std::string& related = relatedUrls[n];
                    form.AddLog(related);
                    if (form.StopFlag) return std::nullopt;
                    return FileRequest{related, stem + std::to_string(n) + extensionOf(n)};
                },
                [&](std::size_t k, bool ok) {
                    if (ok) downloaded.push_back(from + k);
                },
                &run);
            for (std::size_t n : downloaded) stored[n] = true;
            for (std::size_t n : downloaded) fit(n);
        };
        std::size_t from = 0;
        std::size_t to = std::min<std::size_t>(relatedUrls.Count(), kMaxRelatedFiles);
        download(from, to);
        // The stylesheets name pictures, and the page's stylesheets other
        // stylesheets (one level of imports); the page's frames are pages of
        // their own, made fit for the PSP as it is: each round numbers what
        // the files just stored name, and fetches it.
        for (int level = 1; pspPage && level <= 2 && !form.StopFlag; ++level) {
            for (std::size_t n = from; n != to; ++n) {
                // Copied: numbering new files may move the list.
                const RelatedFile related = files.Files()[n];
                const bool frame = related.kind == RelatedKind::Frame;
                if (!stored[n] || (related.kind != RelatedKind::Stylesheet && !frame)) continue;
                const std::string file = stem + std::to_string(n) + related.extension;
                const std::optional<std::string> text = platform::files::ReadAll(file);
                if (!text) continue;
                PageFile out(file);
                const auto write = [&out](std::string_view piece) { return out.Write(piece); };
                if (frame) {
                    form.ProcessMessages();
                    const PspRewrite result =
                        RewritePspPage(*text, related.url, files, nameSites[file], write, /*frames=*/false);
                    if (result == PspRewrite::WriteFailed) out.Fail();
                    if (result == PspRewrite::NotParsed) continue;  // kept as it came
                } else if (!RewriteStylesheet(*text, related.url, level == 1, files, nameSites[file], write)) {
                    out.Fail();
                }
                out.Commit();
            }
            from = to;
            to = files.Files().size();
            for (std::size_t n = from; n != to; ++n) relatedUrls.Add(files.Files()[n].url);
            if (from == to) break;
            download(from, to);
        }
        // The files name the new pictures before the old ones go: whenever
        // the run ends, every name in them has its file.
        if (!renamed.empty())
            for (const auto& [file, places] : nameSites) RenameInFile(file, places, renamed);
        for (const std::string& old : replaced) platform::files::Remove(old);
        FlushPage(www);
    }
    // Pages passed over above were downloaded but not flushed yet.
    FlushPage(www);
}

} // namespace torvane::capture

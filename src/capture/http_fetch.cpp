#include "capture/http_fetch.h"

#include <exception>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/ui.h"

namespace torvane::capture {

namespace {

// A download that could not be stored: false, unless the medium itself
// failed (full, read-only, gone), which no later file can get past either.
bool Failed(platform::files::AtomicFileWriter& out, const std::string& localFile) {
    const platform::files::WriteFault fault = out.Fault();
    out.Abort();
    if (platform::files::IsMediumFault(fault))
        throw platform::MediumError(fault, "Cannot write file \"" + localFile + "\"");
    return false;
}

// The request settings every fetch makes before it starts.
void PrepareClient(platform::HttpClient& client, const bool* stop) {
    client.TimeOut = 8000;
    client.InputFileMode = false;
    client.OutputFileMode = false;
    client.ReportLevel = 2;
    client.Header.Cookie = "";
    client.Header.LocalMailAddress = "";
    client.Header.LocalProgram = "client";
    client.Header.Referer = "";
    client.Header.UserId = "";
    client.Header.Password = "";
    client.ShouldStop = [stop] { return stop != nullptr && *stop; };
}

// Holds the busy flag and the client's stop test for the length of a fetch.
struct Hold {
    bool& busy;
    platform::HttpClient& client;
    Hold(bool& flag, platform::HttpClient& c) : busy(flag), client(c) { busy = true; }
    ~Hold() {
        busy = false;
        client.ShouldStop = nullptr;
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};

// "scheme://host:port" of an address, in lower case, with the port of http
// and https filled in when not given; empty when there is no host.
std::string HostOf(std::string_view url) {
    auto lower = [](std::string_view text) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    };
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos) return {};
    const std::string scheme = lower(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // An IPv6 address is in brackets, with colons of its own.
    const std::size_t hostEnd = authority.empty() || authority.front() != '[' ? authority.rfind(':')
                                                                               : authority.find(']') + 1;
    std::string_view host = authority.substr(0, hostEnd);
    std::string_view port = hostEnd < authority.size() && authority[hostEnd] == ':' ? authority.substr(hostEnd + 1)
                                                                                   : std::string_view();
    if (host.empty()) return {};
    if (port.empty()) port = scheme == "https" ? "443" : scheme == "http" ? "80" : "";
    return scheme + "://" + lower(host) + ":" + std::string(port);
}

} // namespace

bool FetchRun::Unreachable(const std::string& url) const {
    if (proxyUnreachable_) return true;
    const std::string host = HostOf(url);
    return !host.empty() && unreachable_.count(host) != 0;
}

void FetchRun::Failed(const platform::HttpError& error) {
    if (!error.Proxy().empty()) {
        // Files under way at once may fail alike: told once.
        if (std::string line = "proxy " + error.Proxy() + " " + error.Reason(); proxyLines_.insert(line).second && log_)
            log_(line);
        const auto failure = error.Failure();
        if (failure == platform::HttpFailure::HostNotFound || failure == platform::HttpFailure::Refused ||
            failure == platform::HttpFailure::ConnectTimeout)
            proxyUnreachable_ = true;
        return;
    }
    switch (error.Failure()) {
    case platform::HttpFailure::HostNotFound:
    case platform::HttpFailure::Refused:
    case platform::HttpFailure::ConnectTimeout:
        if (std::string host = HostOf(error.Address()); !host.empty()) unreachable_.insert(std::move(host));
        break;
    case platform::HttpFailure::Certificate:
        if (log_) log_("certificate not trusted: " + error.Reason());
        break;
    case platform::HttpFailure::Other:
        break;
    }
}

// The body streams into a temporary file beside `localFile` and replaces it
// only once complete, so a failed or refused download leaves the old file (or
// none) and never a part of a body. The client's ceilings (MaxBodyBytes, by
// default 64 MB, and MaxTransferMs, by default 5 minutes, per file: far more
// than any page the PSP browser can show) are left as the client holds them;
// they end an endless or slow-drip body with false.
bool GetHTTPFile(const std::string& url, const std::string& localFile, platform::HttpClient& client,
                 bool& busy, std::string* finalUrl, const bool* stop, FetchRun* run) {
    if (busy) {
        platform::CurrentUi().Beep();
        return false;
    }
    if (url.empty()) return false;

    Hold hold(busy, client);
    platform::files::AtomicFileWriter out;
    try {
        PrepareClient(client, stop);
        if (!out.Open(localFile)) return Failed(out, localFile);
        // Fails as it would after the wait, without the wait.
        if (run != nullptr && run->Unreachable(url)) return Failed(out, localFile);
        std::string final = client.Get(url, [&out](std::string_view piece) { return out.Write(piece); });
        // Not forced to the medium one by one: a flush per file would cost
        // more than the download on a USB stick. The capture flushes each
        // page's files together.
        if (!out.Commit(/*flushToDisk=*/false)) return Failed(out, localFile);
        if (finalUrl != nullptr) *finalUrl = std::move(final);
        return true;
    } catch (const platform::MediumError&) {
        throw;
    } catch (const platform::HttpError& error) {
        if (run != nullptr) run->Failed(error);
        return Failed(out, localFile);
    } catch (const std::exception&) {
        // Any other failure of the file: nothing was stored.
        return Failed(out, localFile);
    }
}

void GetHTTPFiles(int parallel, platform::HttpClient& client, bool& busy, const bool* stop,
                  const std::function<std::optional<FileRequest>(std::size_t k)>& next,
                  const std::function<void(std::size_t k, bool stored)>& done, FetchRun* run) {
    if (busy) {
        for (std::size_t k = 0; next(k); ++k) {
            platform::CurrentUi().Beep();
            done(k, false);
        }
        return;
    }

    Hold hold(busy, client);
    PrepareClient(client, stop);
    // The client's requests are the files that have an address and a
    // temporary file to go to; `files[r]` is the file of request r.
    struct Started {
        std::size_t file;
        std::string localFile;
        std::unique_ptr<platform::files::AtomicFileWriter> out;
    };
    std::vector<Started> files;
    std::size_t k = 0;
    client.GetBatch(
        parallel,
        [&](std::size_t) -> std::optional<platform::HttpClient::Request> {
            for (;;) {
                std::optional<FileRequest> file = next(k);
                if (!file) return std::nullopt;
                const std::size_t at = k++;
                if (file->url.empty()) {
                    done(at, false);
                    continue;
                }
                auto out = std::make_unique<platform::files::AtomicFileWriter>();
                if (!out->Open(file->localFile) || (run != nullptr && run->Unreachable(file->url))) {
                    const bool stored = Failed(*out, file->localFile);
                    done(at, stored);
                    continue;
                }
                platform::files::AtomicFileWriter* writer = out.get();
                files.push_back({at, std::move(file->localFile), std::move(out)});
                return platform::HttpClient::Request{
                    std::move(file->url), [writer](std::string_view piece) { return writer->Write(piece); }};
            }
        },
        [&](std::size_t r, const std::string&, std::exception_ptr error) {
            Started& file = files.at(r);
            std::unique_ptr<platform::files::AtomicFileWriter> out = std::move(file.out);
            bool stored = false;
            if (error) {
                // Only the medium's own failures go further; any other
                // failure of the download or the file stored nothing.
                try {
                    std::rethrow_exception(error);
                } catch (const platform::MediumError&) {
                    throw;
                } catch (const platform::HttpError& e) {
                    if (run != nullptr) run->Failed(e);
                    stored = Failed(*out, file.localFile);
                } catch (const std::exception&) {
                    stored = Failed(*out, file.localFile);
                }
            } else {
                // Flushed with the rest of the page, as GetHTTPFile's files.
                stored = out->Commit(/*flushToDisk=*/false) || Failed(*out, file.localFile);
            }
            done(file.file, stored);
        });
}

} // namespace torvane::capture

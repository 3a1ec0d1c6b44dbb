#include "capture/http_fetch.h"

#include <exception>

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

} // namespace

// The body streams into a temporary file beside `localFile` and replaces it
// only once complete, so a failed or refused download leaves the old file (or
// none) and never a part of a body. The client's ceilings (MaxBodyBytes, by
// default 64 MB, and MaxTransferMs, by default 5 minutes, per file: far more
// than any page the PSP browser can show) are left as the client holds them;
// they end an endless or slow-drip body with false.
bool GetHTTPFile(const std::string& url, const std::string& localFile, platform::HttpClient& client,
                 bool& busy, std::string* finalUrl, const bool* stop) {
    if (busy) {
        platform::CurrentUi().Beep();
        return false;
    }
    if (url.empty()) return false;

    busy = true;
    struct Release {
        bool& flag;
        platform::HttpClient& client;
        ~Release() {
            flag = false;
            client.ShouldStop = nullptr;
        }
    } release{busy, client};

    platform::files::AtomicFileWriter out;
    try {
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

        if (!out.Open(localFile)) return Failed(out, localFile);
        std::string final = client.Get(url, [&out](std::string_view piece) { return out.Write(piece); });
        // Not forced to the medium one by one: a flush per file would cost
        // more than the download on a USB stick. The capture flushes each
        // page's files together.
        if (!out.Commit(/*flushToDisk=*/false)) return Failed(out, localFile);
        if (finalUrl != nullptr) *finalUrl = std::move(final);
        return true;
    } catch (const platform::MediumError&) {
        throw;
    } catch (const std::exception&) {
        // Any failure of the download or the file: nothing was stored.
        return Failed(out, localFile);
    }
}

} // namespace torvane::capture

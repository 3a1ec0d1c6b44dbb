#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/http_client.h"

namespace torvane::capture {

// What the downloads of one capture share. A host (scheme, host and port)
// whose name did not resolve, that refused the connection or did not take it
// within the time limit fails its later files of the run at once, as each
// would fail after the same wait; a new run tries it again. A certificate
// that is not trusted is told through `log` with its reason, as
// "certificate not trusted: expired".
// A run goes through one proxy or none. A failure of the proxy's is told
// through `log` once in the run, as "proxy <host>:<port> refused the
// connection"; the servers behind it are not held to blame. A proxy that
// could not be found, refused the connection, did not take it, or asks for
// credentials fails every later file of the run at once.
class FetchRun {
public:
    explicit FetchRun(std::function<void(const std::string& line)> log = nullptr) : log_(std::move(log)) {}

    // True when the host of `url`, or the proxy, could not be reached
    // earlier in the run.
    bool Unreachable(const std::string& url) const;
    // Takes note of a download that failed.
    void Failed(const platform::HttpError& error);

private:
    std::function<void(const std::string&)> log_;
    std::set<std::string> unreachable_;  // HostOf of each
    bool proxyUnreachable_ = false;
    std::set<std::string> proxyLines_;   // told so far
};

// Downloads `url` into `localFile` (replaced only when the whole body has
// arrived). False when the client is busy (with a beep), the address is
// empty, the download fails or is stopped, or the file cannot be written.
// `finalUrl`, when given, receives the address after redirections; `stop`,
// when given, is the stop flag: once it is set (the window sets it while the
// client waits) the download in progress ends and its part is dropped.
// Raises platform::MediumError when the local file cannot be written because
// of the medium (full, read-only, failing, gone): the run cannot go on.
// `run`, when given, is the capture's: a file on a host it knows to be
// unreachable fails at once, and every failure is noted in it.
bool GetHTTPFile(const std::string& url, const std::string& localFile, platform::HttpClient& client,
                 bool& busy, std::string* finalUrl = nullptr, const bool* stop = nullptr,
                 FetchRun* run = nullptr);

// One file of GetHTTPFiles.
struct FileRequest {
    std::string url;
    std::string localFile;
};

// GetHTTPFile for many files, up to `parallel` under way at once (the client
// reuses its connections). `next(k)` gives file k (k = 0, 1, ...) at the
// moment it can start, nullopt when no more are to start; `done(k, stored)`
// tells, for each file given, whether it was stored as GetHTTPFile would
// have. A busy client beeps for every file and stores none; the stop flag
// ends the downloads under way (their parts dropped), and `next` is asked for
// the following file all the same. Raises platform::MediumError as
// GetHTTPFile does; the downloads under way then leave nothing. `run` as
// for GetHTTPFile.
void GetHTTPFiles(int parallel, platform::HttpClient& client, bool& busy, const bool* stop,
                  const std::function<std::optional<FileRequest>(std::size_t k)>& next,
                  const std::function<void(std::size_t k, bool stored)>& done, FetchRun* run = nullptr);

} // namespace torvane::capture

#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/http_client.h"

namespace torvane::capture {

// Downloads `url` into `localFile` (replaced only when the whole body has
// arrived). False when the client is busy (with a beep), the address is
// empty, the download fails or is stopped, or the file cannot be written.
// `finalUrl`, when given, receives the address after redirections; `stop`,
// when given, is the stop flag: once it is set (the window sets it while the
// client waits) the download in progress ends and its part is dropped.
// Raises platform::MediumError when the local file cannot be written because
// of the medium (full, read-only, failing, gone): the run cannot go on.
bool GetHTTPFile(const std::string& url, const std::string& localFile, platform::HttpClient& client,
                 bool& busy, std::string* finalUrl = nullptr, const bool* stop = nullptr);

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
// GetHTTPFile does; the downloads under way then leave nothing.
void GetHTTPFiles(int parallel, platform::HttpClient& client, bool& busy, const bool* stop,
                  const std::function<std::optional<FileRequest>(std::size_t k)>& next,
                  const std::function<void(std::size_t k, bool stored)>& done);

} // namespace torvane::capture

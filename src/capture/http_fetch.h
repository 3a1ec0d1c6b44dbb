#pragma once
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

} // namespace torvane::capture

#pragma once
#include <string>

#include "platform/http_client.h"

namespace torvane::capture {

// Downloads `url` into `localFile` (replaced only when the whole body has
// arrived). False when the client is busy (with a beep), the address is
// empty, the download fails or the file cannot be written. `finalUrl`, when
// given, receives the address after redirections.
bool GetHTTPFile(const std::string& url, const std::string& localFile, platform::HttpClient& client,
                 bool& busy, std::string* finalUrl = nullptr);

} // namespace torvane::capture

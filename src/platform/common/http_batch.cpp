// A batch one request after another, for clients that run one at a time.
#include "platform/http_client.h"

namespace torvane::platform {

void HttpClient::GetBatch(int, const NextRequest& next, const RequestDone& done) {
    for (std::size_t k = 0;; ++k) {
        std::optional<Request> request = next(k);
        if (!request) return;
        std::string finalUrl;
        std::exception_ptr error;
        try {
            finalUrl = Get(request->url, request->sink);
        } catch (...) {
            error = std::current_exception();
        }
        done(k, finalUrl, error);
    }
}

} // namespace torvane::platform

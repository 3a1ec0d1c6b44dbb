// A batch one request after another, for clients that run one at a time,
// and one request as a batch, for clients that run batches.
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

std::string HttpClient::GetAsBatchOfOne(const std::string& url, const BodySink& sink) {
    std::string finalUrl;
    std::exception_ptr error;
    GetBatch(
        1,
        [&](std::size_t k) -> std::optional<Request> {
            if (k > 0) return std::nullopt;
            return Request{url, sink};
        },
        [&](std::size_t, const std::string& final, std::exception_ptr e) {
            finalUrl = final;
            error = e;
        });
    if (error) std::rethrow_exception(error);
    return finalUrl;
}

} // namespace torvane::platform

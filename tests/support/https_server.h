#pragma once
// An https server on 127.0.0.1 inside the test process (cpp-httplib with
// OpenSSL), with a certificate from a test authority made at start in a
// temporary folder (removed afterwards).
//
//   HttpsServer server(root);                 // serves the folder under "/"
//   ScopedEnv trust("SSL_CERT_FILE", server.AuthorityFile());
//   server.Url("/page.html")                  // "https://127.0.0.1:<port>/page.html"
//
// /redirect?to=P redirects (302) to P. A missing file is a 404.
#include <memory>
#include <string>

namespace torvane::test {

// The server's certificate, signed by the test authority unless self-signed.
enum class ServerCertificate {
    Valid,           // `hostName` as its subjectAltName, valid for a week from an hour ago
    CommonNameOnly,  // `hostName` in the Common Name alone, no subjectAltName
    Expired,         // valid until an hour ago
    NotYetValid,     // valid from tomorrow
    SelfSigned,      // signed by its own key
};

class HttpsServer {
public:
    // `hostName`: the name the certificate is made out to: "127.0.0.1" (an IP
    // address entry) or a DNS name, which then does not match the address
    // ("localhost" matches UrlAt("localhost", ...)).
    explicit HttpsServer(std::string root, const std::string& hostName = "127.0.0.1",
                         ServerCertificate certificate = ServerCertificate::Valid);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    std::string Url(const std::string& path) const;
    // The same with another name for 127.0.0.1 ("https://localhost:<port>/...").
    std::string UrlAt(const std::string& host, const std::string& path) const;
    // The test authority's certificate (PEM), a bundle for SSL_CERT_FILE.
    std::string AuthorityFile() const;
    // Another authority's certificate, which did not sign the server's.
    std::string StrangerFile() const;
    // Requests handled so far.
    int RequestCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace torvane::test

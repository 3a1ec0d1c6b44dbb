#include "support/https_server.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace torvane::test {

namespace {

// Deleter that calls an OpenSSL free function, so unique_ptr can own EVP_PKEY and X509 objects.
template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Freer<X509, X509_free>>;

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("https test server: ") + what);
}

Key NewKey() {
    // EVP_EC_gen makes an elliptic-curve key on the P-256 curve; null means it failed.
    Key key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "no key");
    return key;
}

// Builds one X509v3 extension from its config-string form and appends it. Issuer and subject are
// set in the context because the "hash" and "keyid" values are derived from them.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    Check(ext != nullptr && X509_add_ext(cert, ext, -1) == 1, "bad extension");
    X509_EXTENSION_free(ext);
}

// A certificate for `key` named `commonName`, signed by `issuerKey` (itself
// when `issuer` is null: an authority, unless `kind` makes a server's
// certificate that signs itself).
Cert MakeCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey,
                     const std::string& hostName, ServerCertificate kind = ServerCertificate::Valid) {
    // The static atomic counter gives each certificate made in the process its own serial, across
    // servers too.
    static std::atomic<long> serial{1};
    Cert cert(X509_new());
    Check(cert != nullptr, "no certificate");
    X509* c = cert.get();
    // The value 2 means an X.509 v3 certificate, which is needed to carry extensions.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial++);
    const long day = 24L * 3600;
    // Offsets from now in seconds. Valid and the other kinds run from an hour ago to seven days
    // ahead. Expired runs from seven days ago to an hour ago. NotYetValid starts one day ahead and
    // ends eight days ahead, because the positive start is added to the seven days.
    const long from = kind == ServerCertificate::Expired       ? -7 * day
                      : kind == ServerCertificate::NotYetValid ? day
                                                               : -3600;
    const long until = kind == ServerCertificate::Expired ? -3600 : 7 * day + (from > 0 ? from : 0);
    X509_gmtime_adj(X509_getm_notBefore(c), from);
    X509_gmtime_adj(X509_getm_notAfter(c), until);
    X509_set_pubkey(c, key);
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(c, issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer != nullptr ? issuer : c;
    // Only a certificate with no issuer that is not SelfSigned becomes an authority that may sign
    // others; self-signed server certificates and issued ones get server-only extensions.
    if (issuer == nullptr && kind != ServerCertificate::SelfSigned) {
        AddExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        AddExtension(c, signer, NID_subject_key_identifier, "hash");
    } else {
        AddExtension(c, signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(c, signer, NID_key_usage, "critical,digitalSignature");
        AddExtension(c, signer, NID_ext_key_usage, "serverAuth");
        const bool isAddress = hostName.find_first_not_of("0123456789.") == std::string::npos;
        if (kind != ServerCertificate::CommonNameOnly)
            AddExtension(c, signer, NID_subject_alt_name, (isAddress ? "IP:" : "DNS:") + hostName);
        // The authority key identifier is added only when another certificate signs this one,
        // since it names that issuer's key.
        if (issuer != nullptr) AddExtension(c, signer, NID_authority_key_identifier, "keyid");
    }
    // issuerKey must belong to the issuer, or to `key` itself when issuer is null, for the
    // signature to verify.
    Check(X509_sign(c, issuerKey, EVP_sha256()) > 0, "cannot sign");
    return cert;
}

void WritePem(const std::string& path, X509* cert) {
    FILE* f = std::fopen(path.c_str(), "wb");
    Check(f != nullptr && PEM_write_X509(f, cert) == 1, "cannot write a certificate");
    std::fclose(f);
}

void WritePem(const std::string& path, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "wb");
    Check(f != nullptr && PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "cannot write a key");
    std::fclose(f);
}

} // namespace

// port and base are set before the thread starts. requests is atomic because server threads
// increment it while the test reads it.
struct HttpsServer::Impl {
    std::string folder;  // the certificates
    std::string root;    // what is served
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    std::string base;
    int port = 0;
    std::atomic<int> requests{0};
};

HttpsServer::HttpsServer(std::string root, const std::string& hostName, ServerCertificate certificate)
    : impl_(std::make_unique<Impl>()) {
    // mkdtemp replaces the XXXXXX in place, so templ then holds the path of the created folder.
    std::string templ = (std::filesystem::temp_directory_path() / "torvane-tls.XXXXXX").string();
    Check(mkdtemp(templ.data()) != nullptr, "no temporary folder");
    impl_->folder = templ;
    impl_->root = std::move(root);

    const Key authorityKey = NewKey();
    const Cert authority = MakeCertificate(authorityKey.get(), "Torvane Test Authority", nullptr,
                                           authorityKey.get(), "");
    const Key strangerKey = NewKey();
    const Cert stranger = MakeCertificate(strangerKey.get(), "Some Other Authority", nullptr, strangerKey.get(), "");
    const Key serverKey = NewKey();
    // A SelfSigned server certificate has no issuer and signs with its own key; otherwise the test
    // authority signs it. The stranger is only written out, for tests to trust instead.
    const bool selfSigned = certificate == ServerCertificate::SelfSigned;
    const Cert server = MakeCertificate(serverKey.get(), hostName, selfSigned ? nullptr : authority.get(),
                                        selfSigned ? serverKey.get() : authorityKey.get(), hostName, certificate);
    // AuthorityFile and StrangerFile already work here because folder was set above.
    WritePem(AuthorityFile(), authority.get());
    WritePem(StrangerFile(), stranger.get());
    WritePem(impl_->folder + "/server.pem", server.get());
    WritePem(impl_->folder + "/server-key.pem", serverKey.get());

    impl_->server = std::make_unique<httplib::SSLServer>((impl_->folder + "/server.pem").c_str(),
                                                         (impl_->folder + "/server-key.pem").c_str());
    Check(impl_->server->is_valid(), "the server cannot use its certificate");
    httplib::SSLServer& s = *impl_->server;
    s.set_keep_alive_timeout(1);
    s.set_tcp_nodelay(true);
    // Returning Unhandled lets routing continue after the count, so every request is counted, 404s
    // included.
    s.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
        ++impl_->requests;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.Get("/redirect", [](const httplib::Request& req, httplib::Response& res) {
        // The target comes straight from the "to" query parameter.
        res.set_redirect(req.get_param_value("to"));
    });
    // Paths that contain ".." and files that cannot be opened get the 404 page; anything else is
    // read from root joined with the request path.
    s.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        std::ifstream in(impl_->root + req.path, std::ios::binary);
        if (req.path.find("..") != std::string::npos || !in) {
            res.status = 404;
            res.set_content("<html><body>404</body></html>\r\n", "text/html");
            return;
        }
        // The file bytes are sent whole as application/octet-stream, whatever the extension.
        res.set_content(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
                        "application/octet-stream");
    });
    // The port is known before the thread starts, so Url works as soon as construction returns.
    const int port = s.bind_to_any_port("127.0.0.1");
    Check(port > 0, "cannot listen on 127.0.0.1");
    impl_->port = port;
    impl_->base = "https://127.0.0.1:" + std::to_string(port);
    // After starting the thread, the constructor sleeps in a loop until is_running, so requests
    // made right after construction find the server listening.
    impl_->thread = std::thread([this] { impl_->server->listen_after_bind(); });
    while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsServer::~HttpsServer() {
    // stop makes listen_after_bind return, which lets the join finish.
    impl_->server->stop();
    impl_->thread.join();
    std::error_code ec;
    std::filesystem::remove_all(impl_->folder, ec);
}

std::string HttpsServer::Url(const std::string& path) const { return impl_->base + path; }
std::string HttpsServer::UrlAt(const std::string& host, const std::string& path) const {
    return "https://" + host + ":" + std::to_string(impl_->port) + path;
}
std::string HttpsServer::AuthorityFile() const { return impl_->folder + "/authority.pem"; }
std::string HttpsServer::StrangerFile() const { return impl_->folder + "/stranger.pem"; }
int HttpsServer::RequestCount() const { return impl_->requests; }

} // namespace torvane::test

#pragma once
// A real HTTP proxy on 127.0.0.1: Debian's tinyproxy, run by the test with a
// configuration of its own (in a temporary folder, removed afterwards) on a
// free port, apart from any tinyproxy the system runs.
//
//   if (!TinyProxy::Installed()) GTEST_SKIP() << "no tinyproxy";
//   TinyProxy proxy;                        // carries every request
//   TinyProxy locked(TinyProxy::Auth::Required);  // answers 407 to every request
//   proxy.Port()
//   proxy.Requests()   // request lines it took: "GET http://127.0.0.1:<port>/a.html HTTP/1.1",
//                      // "CONNECT 127.0.0.1:<port> HTTP/1.1"
//
// What it passes on to a server carries "Via: 1.1 torvane-test-proxy
// (tinyproxy/<version>)".
#include <sys/types.h>

#include <string>
#include <vector>

namespace torvane::test {

class TinyProxy {
public:
    enum class Auth { None, Required };

    static bool Installed();
    // The name in its Via lines.
    static constexpr const char* kName = "torvane-test-proxy";

    explicit TinyProxy(Auth auth = Auth::None);
    ~TinyProxy();
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;

    int Port() const { return port_; }
    std::vector<std::string> Requests() const;

private:
    std::string folder_;
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace torvane::test

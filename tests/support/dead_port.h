#pragma once
// A port on 127.0.0.1 whose host is dead to a client until it is revived:
//
//   DeadPort refusing(DeadPort::Kind::Refusing);  // nothing listens: refused at once
//   DeadPort silent(DeadPort::Kind::Silent);      // listens, its queue full: a
//                                                 // connection never completes
//   refusing.Url("/a.gif")                        // "http://127.0.0.1:<port>/a.gif"
//   refusing.Revive();                            // now answers every GET with 200 "alive"
//   refusing.Connections()                        // connections taken since Revive
//
// Both kinds are made on the loopback interface alone, so they behave the
// same on every machine, offline too.
#include <atomic>
#include <string>
#include <thread>

namespace torvane::test {

class DeadPort {
public:
    enum class Kind { Refusing, Silent };
    explicit DeadPort(Kind kind);
    ~DeadPort();
    DeadPort(const DeadPort&) = delete;
    DeadPort& operator=(const DeadPort&) = delete;

    int Port() const { return port_; }
    std::string Url(const std::string& path) const;
    void Revive();
    int Connections() const { return connections_; }

private:
    void Serve();

    int listener_ = -1;
    int filler_ = -1;  // the connection that fills a silent port's queue
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

} // namespace torvane::test

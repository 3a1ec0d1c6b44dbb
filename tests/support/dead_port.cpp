#include "support/dead_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace torvane::test {

namespace {

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("dead port: ") + what);
}

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Connections waiting in a listening socket's queue (Linux reports the queue
// of a listener in tcpi_unacked).
unsigned Queued(int listener) {
    tcp_info info{};
    socklen_t size = sizeof info;
    Check(getsockopt(listener, IPPROTO_TCP, TCP_INFO, &info, &size) == 0, "no TCP_INFO");
    return info.tcpi_unacked;
}

} // namespace

DeadPort::DeadPort(Kind kind) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Check(listener_ >= 0, "no socket");
    sockaddr_in address = Loopback(0);
    Check(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "cannot bind");
    socklen_t size = sizeof address;
    Check(getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0, "no port");
    port_ = ntohs(address.sin_port);
    // Bound but not listening: every connection is refused.
    if (kind == Kind::Refusing) return;

    // A queue of one, filled by a connection nobody takes: the kernel drops
    // every further connection request, which the client then waits on.
    Check(listen(listener_, 0) == 0, "cannot listen");
    filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Check(filler_ >= 0, "no socket");
    address = Loopback(port_);
    Check(connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "cannot fill the queue");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Queued(listener_) < 1) {
        Check(std::chrono::steady_clock::now() < until, "the queue does not fill");
        usleep(1000);
    }
}

DeadPort::~DeadPort() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (filler_ >= 0) close(filler_);
    close(listener_);
}

std::string DeadPort::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void DeadPort::Revive() {
    // listen() again on a listening socket only widens its queue.
    Check(listen(listener_, 64) == 0, "cannot listen");
    if (filler_ >= 0) {
        const int taken = accept(listener_, nullptr, nullptr);
        Check(taken >= 0, "cannot take the filling connection");
        close(taken);
    }
    thread_ = std::thread([this] { Serve(); });
}

// Answers each connection's first request and closes it.
void DeadPort::Serve() {
    while (!stop_) {
        pollfd wait{listener_, POLLIN, 0};
        if (poll(&wait, 1, 20) <= 0) continue;
        const int connection = accept(listener_, nullptr, nullptr);
        if (connection < 0) continue;
        ++connections_;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd in{connection, POLLIN, 0};
            if (poll(&in, 1, 2000) <= 0) break;
            const ssize_t got = read(connection, buffer, sizeof buffer);
            if (got <= 0) break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nalive";
        (void)!write(connection, answer.data(), answer.size());
        close(connection);
    }
}

} // namespace torvane::test

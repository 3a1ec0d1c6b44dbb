/*
 * Starts a tinyproxy process for a test on a free loopback port, with a fresh temporary folder
 * holding its configuration and log, and with optional basic authentication. The constructor finds
 * the program, writes the configuration, forks and runs it, and waits until the port accepts
 * connections. It retries with a new port when the start fails. The destructor stops the process
 * and removes the folder, and Requests() reads back the request lines the proxy logged.
 */
#include "support/tiny_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace torvane::test {

namespace {

// The program on PATH or in the system's folders; "" when there is none.
std::string Program() {
    // The system folders are added after PATH, so a copy found on PATH wins; empty entries are
    // skipped.
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/usr/bin";
    std::istringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty()) continue;
        const std::string candidate = folder + "/tinyproxy";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port nothing listens on at this moment.
int FreePort() {
    // Binding to port 0 gets a port from the system. The socket is closed before tinyproxy binds
    // that port, which leaves a short gap in which another program could take it.
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) throw std::runtime_error("tinyproxy: no socket");
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    const bool ok = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    close(s);
    if (!ok) throw std::runtime_error("tinyproxy: no free port");
    return ntohs(address.sin_port);
}

bool Listens(int port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in address = Loopback(port);
    // A successful connect means something is listening; the connection is closed at once.
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    return ok;
}

// Checks up to 200 times, 10 ms apart (about two seconds), for the process to end after SIGTERM.
// After that it sends SIGKILL and waits, blocking, to reap the process.
void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

bool TinyProxy::Installed() { return !Program().empty(); }

TinyProxy::TinyProxy(Auth auth) {
    const std::string program = Program();
    if (program.empty()) throw std::runtime_error("tinyproxy is not installed");
    std::string pattern = std::filesystem::temp_directory_path().string() + "/torvane-proxy-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("tinyproxy: no temporary folder");
    folder_ = pattern;

    // Another program may take the port between the look and the start: a
    // few tries.
    for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
        port_ = FreePort();
        const std::string config = folder_ + "/tinyproxy.conf";
        {
            std::ofstream out(config, std::ios::trunc);
            // The configuration is rewritten on each attempt with the new port. Closing the stream
            // at the end of this block flushes it before the child reads it.
            out << "Port " << port_ << "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\nMaxClients 50\n"
                << "LogFile \"" << folder_ << "/tinyproxy.log\"\nLogLevel Connect\n"
                << "ViaProxyName \"" << kName << "\"\n";
            if (auth == Auth::Required) out << "BasicAuth torvane secret\n";
        }
        const pid_t pid = fork();
        if (pid < 0) throw std::runtime_error("tinyproxy: fork failed");
        if (pid == 0) {
            // In the child, stdin, stdout and stderr go to /dev/null so the proxy's output does
            // not mix with the test's.
            const int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, STDIN_FILENO);
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
            // -d keeps tinyproxy in the foreground, so this pid is the proxy itself and can be
            // waited on. _exit(127) below runs only if execl fails.
            execl(program.c_str(), program.c_str(), "-d", "-c", config.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) break;  // ended: the port was taken
            if (Listens(port_)) {
                pid_ = pid;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A child that neither listened within ten seconds nor ended is stopped before the next
        // try.
        if (pid_ < 0 && waitpid(pid, nullptr, WNOHANG) == 0) Stop(pid);
    }
    if (pid_ < 0) {
        std::filesystem::remove_all(folder_);
        throw std::runtime_error("tinyproxy did not start");
    }
}

TinyProxy::~TinyProxy() {
    Stop(pid_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::vector<std::string> TinyProxy::Requests() const {
    std::vector<std::string> lines;
    std::ifstream in(folder_ + "/tinyproxy.log");
    // Log lines carrying this marker are the logged requests. The text after the next "): " is the
    // request line, kept as it stands.
    const std::string mark = "]: Request (file descriptor ";
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find(mark);
        if (at == std::string::npos) continue;
        const std::size_t start = line.find("): ", at);
        if (start != std::string::npos) lines.push_back(line.substr(start + 3));
    }
    return lines;
}

} // namespace torvane::test

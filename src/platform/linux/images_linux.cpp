// Each image is converted by the program torvane-images (libvips) in a
// process of its own, the way browsers keep their decoders apart: a decoder
// that a hostile file sends into an endless loop, a huge allocation or a crash
// costs that one image. The process gets a ceiling on its address space and
// processor time, none for core dumps (it forbids itself to write files),
// and is killed at the wall-clock ceiling or the moment the caller says stop.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/common/images_answer.h"
#include "platform/images.h"
#include "platform/linux/modules_internal.h"

namespace torvane::platform::images {

namespace {

constexpr std::size_t kMaxErrorText = 4096;

const std::string& Helper() {
    static const std::string path = linux_modules::FindHelper("torvane-images", TORVANE_IMAGES_BUILT);
    return path;
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Close(); }
    int get() const { return fd_; }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// A write to a pipe whose reader has gone raises SIGPIPE, which would end
// this program; here it is an error of the call, and nothing else changes.
ssize_t WriteNoSignal(int fd, const char* data, std::size_t size) {
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    const ssize_t n = write(fd, data, size);
    const int error = errno;
    if (n < 0 && error == EPIPE) {
        const timespec now{0, 0};
        sigtimedwait(&pipe, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = error;
    return n;
}

bool SaysOutOfMemory(const std::string& text) {
    for (const char* phrase : {"out of memory", "memory allocation of", "failed to allocate", "bad_alloc",
                               "Cannot allocate memory"})
        if (text.find(phrase) != std::string::npos) return true;
    return false;
}

} // namespace

bool Available() { return !Helper().empty(); }

Outcome Reencode(std::string_view bytes, int maxWidth, std::optional<Format> sameFormat, const Limits& limits,
                 const KeepGoing& keepGoing) {
    Outcome outcome;
    if (Helper().empty() || bytes.empty() || maxWidth <= 0) return outcome;

    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0) return outcome;
    Fd inRead(in[0]), inWrite(in[1]);
    if (pipe2(out, O_CLOEXEC) != 0) return outcome;
    Fd outRead(out[0]), outWrite(out[1]);
    if (pipe2(err, O_CLOEXEC) != 0) return outcome;
    Fd errRead(err[0]), errWrite(err[1]);

    // Everything the child needs is made before the fork: after it, a child
    // of a program with threads may only make async-signal-safe calls.
    const std::string width = std::to_string(maxWidth);
    const std::string same = std::to_string(sameFormat ? static_cast<int>(*sameFormat) : -1);
    std::vector<char*> argv = {const_cast<char*>(Helper().c_str()), const_cast<char*>(width.c_str()),
                               const_cast<char*>(same.c_str()), nullptr};
    const rlimit memory{limits.memoryBytes, limits.memoryBytes};
    const rlimit cpu{static_cast<rlim_t>(limits.cpuSeconds), static_cast<rlim_t>(limits.cpuSeconds) + 1};
    const rlimit none{0, 0};

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) return outcome;
    if (pid == 0) {
        if (dup2(inRead.get(), 0) < 0 || dup2(outWrite.get(), 1) < 0 || dup2(errWrite.get(), 2) < 0) _exit(127);
        close_range(3, ~0U, 0);
        // It goes when this program goes, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        setrlimit(RLIMIT_AS, &memory);
        setrlimit(RLIMIT_CPU, &cpu);
        setrlimit(RLIMIT_CORE, &none);
        execv(argv[0], argv.data());
        _exit(127);
    }
    inRead.Close();
    outWrite.Close();
    errWrite.Close();
    for (int fd : {inWrite.get(), outRead.get(), errRead.get()}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limits.wallSeconds);
    std::string answer, errors;
    std::size_t sent = 0;
    bool outOpen = true, errOpen = true, killed = false;
    auto kill = [&] {
        ::kill(pid, SIGKILL);
        killed = true;
    };
    while (outOpen || errOpen) {
        pollfd fds[3] = {{outOpen ? outRead.get() : -1, POLLIN, 0},
                         {errOpen ? errRead.get() : -1, POLLIN, 0},
                         {inWrite.get(), POLLOUT, 0}};
        poll(fds, 3, 10);
        if (inWrite.get() >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = WriteNoSignal(inWrite.get(), bytes.data() + sent, bytes.size() - sent);
            if (n > 0) sent += static_cast<std::size_t>(n);
            if (sent == bytes.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) inWrite.Close();
        }
        char buffer[65536];
        if (outOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = read(outRead.get(), buffer, sizeof buffer);
            if (n > 0) answer.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR)) outOpen = false;
            if (answer.size() > kMaxAnswer && !killed) kill();
        }
        if (errOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = read(errRead.get(), buffer, sizeof buffer);
            if (n > 0 && errors.size() < kMaxErrorText)
                errors.append(buffer, std::min(static_cast<std::size_t>(n), kMaxErrorText - errors.size()));
            else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) errOpen = false;
        }
        if (killed) break;
        if (keepGoing && !keepGoing()) {
            kill();
            outcome.stopped = true;
            break;
        }
        if (Clock::now() >= deadline) {
            kill();
            outcome.refusal = "it took more than " + std::to_string(limits.wallSeconds) + " s";
            break;
        }
    }
    inWrite.Close();

    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (outcome.stopped || !outcome.refusal.empty()) return outcome;
    if (answer.size() > kMaxAnswer) {
        outcome.refusal = "the converter gave too long an answer";
        return outcome;
    }
    const double cpuUsed = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if ((WIFEXITED(status) && WEXITSTATUS(status) == kConverterOutOfMemory) || SaysOutOfMemory(errors)) {
        outcome.refusal = "it needed more than " + Amount(limits.memoryBytes) + " of memory";
    } else if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU ||
                                       (WTERMSIG(status) == SIGKILL && cpuUsed >= limits.cpuSeconds))) {
        outcome.refusal = "it took more than " + std::to_string(limits.cpuSeconds) + " s of processor time";
    } else if (WIFSIGNALED(status)) {
        outcome.refusal = std::string("the converter ended by the signal ") + sigabbrev_np(WTERMSIG(status));
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        outcome.refusal = "the converter could not be started";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        outcome.refusal = "the converter failed (status " + std::to_string(WEXITSTATUS(status)) + ")";
    } else {
        outcome = ParseAnswer(answer);
    }
    return outcome;
}

} // namespace torvane::platform::images

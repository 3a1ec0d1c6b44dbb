/*
 * Runs a program in a forked child, with its standard output and error on two pipes and standard
 * input from /dev/null. The parent keeps the read ends. ReadLine pulls output into out_ on demand
 * and hands it out line by line. Wait polls both pipes until each reaches end of file or the
 * deadline passes, then reaps the child. status_ stays -1 until Wait, which tells the destructor
 * to kill and reap a child that is still running.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace torvane::test {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& cwd, const std::map<std::string, std::string>& env) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        const int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, STDIN_FILENO);
        close(out[0]);
        close(err[0]);
        // Exit statuses 126 and 127 report a failed chdir and a failed execve to the test as the
        // child's exit status.
        if (chdir(cwd.c_str()) != 0) _exit(126);
        // setenv here changes only the child's environment, which execve passes on through
        // environ.
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execve(program.c_str(), argv.data(), environ);
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
}

ChildProcess::~ChildProcess() {
    if (status_ < 0 && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
}

namespace {

// Reads what is there; false at the end of the stream.
bool Drain(int fd, std::string& into) {
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    // A return of 0 is end of file; a read error also counts as the end.
    if (n <= 0) return false;
    into.append(buf, static_cast<std::size_t>(n));
    return true;
}

} // namespace

bool ChildProcess::ReadLine(std::string& line) {
    for (;;) {
        // lineAt_ marks the start of the next unread line, so out_ keeps all output for Out()
        // while each line is returned once. A last line without a newline is never returned.
        const auto nl = out_.find('\n', lineAt_);
        if (nl != std::string::npos) {
            line = out_.substr(lineAt_, nl - lineAt_);
            lineAt_ = nl + 1;
            return true;
        }
        if (outFd_ < 0 || !Drain(outFd_, out_)) return false;
    }
}

void ChildProcess::Signal(int signal) { kill(pid_, signal); }

int ChildProcess::Wait(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid_, SIGKILL);
            break;
        }
        // A timeout or an interrupted poll loops back to recheck the deadline.
        if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
        // On POLLHUP with no data left, Drain reads 0 and closes that side; each stream stays open
        // until its own end of file.
        if (outOpen && (fds[0].revents & (POLLIN | POLLHUP))) outOpen = Drain(outFd_, out_);
        if (errOpen && (fds[1].revents & (POLLIN | POLLHUP))) errOpen = Drain(errFd_, err_);
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    // For example, a child killed by SIGKILL (9) yields 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

RunResult Run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const std::map<std::string, std::string>& env) {
    ChildProcess child(program, args, cwd, env);
    const int status = child.Wait();
    return {status, child.Out(), child.Err()};
}

pid_t EndedProcessId() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    if (pid < 0) throw std::runtime_error("cannot start a process");
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return pid;
}

} // namespace torvane::test

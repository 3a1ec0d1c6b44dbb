#pragma once
// A program run as a child process, as a user or a script would run it: its
// own working folder and environment, standard output read line by line while
// it runs, signals sent to it, its exit status.
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace torvane::test {

class ChildProcess {
public:
    // Starts `program` with `args` in `cwd`; `env` entries are added to (or
    // replace) the test's own environment. Standard input is /dev/null.
    ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                 const std::map<std::string, std::string>& env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output (without its line end); false at its end.
    bool ReadLine(std::string& line);
    void Signal(int signal);
    // Waits for the end (killing the child after `timeoutMs`); returns the exit
    // status, or 128 + the signal that ended it. Reads what is left of both
    // outputs into Out() and Err().
    int Wait(int timeoutMs = 60000);

    const std::string& Out() const { return out_; }
    const std::string& Err() const { return err_; }

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;    // everything read from standard output
    std::size_t lineAt_ = 0;
    std::string err_;
    int status_ = -1;
};

// Runs a program to its end and returns its exit status (outputs in `child`).
struct RunResult {
    int status;
    std::string out;
    std::string err;
};
RunResult Run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const std::map<std::string, std::string>& env = {});

// A process number that no running process has: that of a child that has
// ended (and been waited for).
pid_t EndedProcessId();

} // namespace torvane::test

// The system shell on Linux: programs are started directly, everything else
// (documents, folders, addresses) goes to the desktop's xdg-open.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/common/system_shell.h"
#include "platform/files.h"

namespace torvane::platform {

namespace {

bool IsSchemeChar(char c, bool first) {
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// "http:", "mailto:", "file:" ...; a single letter before the colon is a
// drive ("C:\...") and not a scheme.
bool HasScheme(const std::string& s) {
    std::size_t colon = s.find(':');
    if (colon == std::string::npos || colon < 2) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        if (!IsSchemeChar(s[i], i == 0)) return false;
    }
    return true;
}

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Looked up before forking: after fork only async-signal-safe calls are made.
std::string FindInPath(const std::string& name) {
    const char* env = std::getenv("PATH");
    std::string path = (env && *env) ? env : "/usr/local/bin:/usr/bin:/bin";
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = path.find(':', pos);
        if (end == std::string::npos) end = path.size();
        std::string candidate = end > pos ? path.substr(pos, end - pos) : std::string(".");
        candidate += '/';
        candidate += name;
        if (IsExecutableFile(candidate)) return candidate;
        pos = end + 1;
    }
    return "";
}

void WriteErrno(int fd, int err) {
    if (::write(fd, &err, sizeof err) < 0) {
        // Nothing left to tell anyone.
    }
}

// Starts `program` with `args` and does not wait for it. The program runs as
// a grandchild that init adopts, so no zombie is left behind and nobody has
// to reap it. Returns 0 once the program is running, else the errno of the
// failed start (exec failures come back through a close-on-exec pipe).
int Spawn(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    pid_t child = ::fork();
    if (child < 0) {
        int err = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return err;
    }
    if (child == 0) {
        ::close(fds[0]);
        pid_t grandchild = ::fork();
        if (grandchild < 0) {
            WriteErrno(fds[1], errno);
            ::_exit(1);
        }
        if (grandchild == 0) {
            // Its own session, so a Ctrl-C meant for us does not reach it,
            // and no signal settings of ours carried over.
            ::setsid();
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::signal(SIGPIPE, SIG_DFL);
            ::signal(SIGINT, SIG_DFL);
            int devnull = ::open("/dev/null", O_RDONLY);
            if (devnull > 0) {
                ::dup2(devnull, 0);
                ::close(devnull);
            }
            ::execv(argv[0], argv.data());
            WriteErrno(fds[1], errno);
            ::_exit(127);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t n;
    while ((n = ::read(fds[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    ::close(fds[0]);
    if (n == 0) return 0;  // the pipe closed at exec: the program runs
    return (n == static_cast<ssize_t>(sizeof err) && err != 0) ? err : EIO;
}

bool OpenWithDesktop(const std::string& target) {
    std::string opener = FindInPath("xdg-open");
    if (opener.empty()) return false;
    return Spawn(opener, {target}) == 0;
}

// The file on this machine: Windows-style paths go through the drive map,
// and a native absolute path typed on this system is taken as it is.
std::string Locate(const std::string& file) {
    struct stat st {};
    std::string native = files::NativePath(file);
    if (native.empty() || ::stat(native.c_str(), &st) != 0) return "";
    return native;
}

class LinuxShell : public Shell {
public:
    bool Open(const std::string& file, const std::string& parameters) override {
        if (file.empty()) return false;
        if (HasScheme(file)) return OpenWithDesktop(file);
        std::string native = Locate(file);
        if (native.empty()) return false;  // nothing there to open
        if (IsExecutableFile(native)) {
            std::vector<std::string> args;
            if (!parameters.empty()) args.push_back(parameters);
            int err = Spawn(native, args);
            // Files on FAT sticks often carry the execute bit: a document
            // that cannot be run is opened as a document.
            if (err != ENOEXEC) return err == 0;
        }
        return OpenWithDesktop(native);
    }
};

} // namespace

Shell& SystemShell() {
    static LinuxShell shell;
    return shell;
}

} // namespace torvane::platform

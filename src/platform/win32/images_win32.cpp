// Each image is converted by the program torvane-images.exe (the Windows
// Imaging Component) in a process of its own, as on Linux: a codec that a
// hostile file sends into an endless loop, a huge allocation or a crash costs
// that one image. The process runs in a job that caps its committed memory
// and processor time, dies with this program (the job is closed with it) and
// shows no crash window; it is killed at the wall-clock ceiling or the
// moment the caller says stop.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/common/images_answer.h"
#include "platform/images.h"

namespace torvane::platform::images {

namespace {

constexpr std::size_t kMaxErrorText = 4096;

class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { Close(); }
    HANDLE get() const { return h_; }
    HANDLE* put() {
        Close();
        return &h_;
    }
    void Close() {
        if (h_) CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_;
};

bool IsFile(const std::string& path) {
    const DWORD attr = GetFileAttributesA(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// torvane-images.exe beside the running program (an installed or unpacked
// copy); else the build's (reached through Wine's Z: in the tests).
const std::string& Helper() {
    static const std::string path = [] {
        char buffer[MAX_PATH * 4] = {};
        const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
        std::string beside(buffer, n < sizeof buffer ? n : 0);
        const std::size_t cut = beside.find_last_of("\\/");
        beside = (cut == std::string::npos ? std::string(".") : beside.substr(0, cut)) + "\\torvane-images.exe";
        if (IsFile(beside)) return beside;
        std::string built = TORVANE_IMAGES_BUILT;
        if (!built.empty() && built.front() == '/') built = "Z:" + built;
        for (char& c : built)
            if (c == '/') c = '\\';
        return IsFile(built) ? built : std::string();
    }();
    return path;
}

std::wstring Wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// Reads a pipe to its end, keeping at most `limit` bytes (and noting more).
void Drain(HANDLE pipe, std::string& into, std::size_t limit, bool& tooMuch) {
    char buffer[65536];
    for (DWORD n = 0; ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0;) {
        const std::size_t room = limit > into.size() ? limit - into.size() : 0;
        into.append(buffer, std::min<std::size_t>(n, room));
        if (n > room) tooMuch = true;
    }
}

double CpuSeconds(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    auto seconds = [](const FILETIME& t) {
        return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

} // namespace

bool Available() { return !Helper().empty(); }

Outcome Reencode(std::string_view bytes, int maxWidth, std::optional<Format> sameFormat, const Limits& limits,
                 const KeepGoing& keepGoing) {
    Outcome outcome;
    if (Helper().empty() || bytes.empty() || maxWidth <= 0) return outcome;

    // The job: memory and processor ceilings, killed with its last handle
    // (this program's), no crash window.
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job.get()) return outcome;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION ceiling{};
    ceiling.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_PROCESS_TIME |
                                               JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE |
                                               JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    ceiling.ProcessMemoryLimit = static_cast<SIZE_T>(
        std::min<std::uint64_t>(limits.memoryBytes, static_cast<std::uint64_t>(static_cast<SIZE_T>(-1))));
    ceiling.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart =
        static_cast<LONGLONG>(limits.cpuSeconds) * 10'000'000;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &ceiling, sizeof ceiling))
        return outcome;

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    Handle inRead, inWrite, outRead, outWrite, errRead, errWrite;
    if (!CreatePipe(inRead.put(), inWrite.put(), &inherit, 0) || !CreatePipe(outRead.put(), outWrite.put(), &inherit, 0) ||
        !CreatePipe(errRead.put(), errWrite.put(), &inherit, 0))
        return outcome;
    // Only the child's ends are inherited.
    for (HANDLE mine : {inWrite.get(), outRead.get(), errRead.get()}) SetHandleInformation(mine, HANDLE_FLAG_INHERIT, 0);

    std::wstring command = L"\"" + Wide(Helper()) + L"\" " + std::to_wstring(maxWidth) + L" " +
                           std::to_wstring(sameFormat ? static_cast<int>(*sameFormat) : -1);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead.get();
    startup.hStdOutput = outWrite.get();
    startup.hStdError = errWrite.get();
    PROCESS_INFORMATION child{};
    // Suspended until it is in the job, so that no instruction of it runs
    // outside the ceilings.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &child))
        return outcome;
    Handle process(child.hProcess), thread(child.hThread);
    if (!AssignProcessToJobObject(job.get(), process.get())) {
        // Unbounded it would be no safer than converting here: not at all.
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), INFINITE);
        outcome.refusal = "the converter could not be bounded";
        return outcome;
    }
    ResumeThread(thread.get());
    inRead.Close();
    outWrite.Close();
    errWrite.Close();

    // Anonymous pipes do not wait in rounds: a thread each writes and reads,
    // and ends when the child's ends close (at its end, or its killing).
    std::string answer, errors;
    bool answerTooLong = false, errorsCut = false;
    std::thread writer([&inWrite, bytes] {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            DWORD n = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - sent, 1u << 20));
            if (!WriteFile(inWrite.get(), bytes.data() + sent, chunk, &n, nullptr) || n == 0) break;
            sent += n;
        }
        inWrite.Close();
    });
    std::thread reader([&] { Drain(outRead.get(), answer, kMaxAnswer, answerTooLong); });
    std::thread errorReader([&] { Drain(errRead.get(), errors, kMaxErrorText, errorsCut); });

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limits.wallSeconds);
    for (;;) {
        if (keepGoing && !keepGoing()) {
            outcome.stopped = true;
            break;
        }
        if (Clock::now() >= deadline) {
            outcome.refusal = "it took more than " + std::to_string(limits.wallSeconds) + " s";
            break;
        }
        if (answerTooLong || WaitForSingleObject(process.get(), 10) != WAIT_TIMEOUT) break;
    }
    TerminateJobObject(job.get(), 1);
    WaitForSingleObject(process.get(), INFINITE);
    writer.join();
    reader.join();
    errorReader.join();
    if (outcome.stopped || !outcome.refusal.empty()) return outcome;
    if (answerTooLong) {
        outcome.refusal = "the converter gave too long an answer";
        return outcome;
    }
    DWORD status = 0;
    GetExitCodeProcess(process.get(), &status);
    if (status == static_cast<DWORD>(kConverterOutOfMemory) || errors.find("out of memory") != std::string::npos) {
        outcome.refusal = "it needed more than " + Amount(limits.memoryBytes) + " of memory";
    } else if (status != 0 && CpuSeconds(process.get()) >= limits.cpuSeconds) {
        outcome.refusal = "it took more than " + std::to_string(limits.cpuSeconds) + " s of processor time";
    } else if (status >= 0xC0000000u) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", status);
        outcome.refusal = std::string("the converter crashed (") + code + ")";
    } else if (status != 0) {
        outcome.refusal = "the converter failed (status " + std::to_string(status) + ")";
    } else {
        outcome = ParseAnswer(answer);
    }
    return outcome;
}

} // namespace torvane::platform::images

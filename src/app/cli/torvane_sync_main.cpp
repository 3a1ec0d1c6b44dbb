// torvane-sync: the SYNC of the desktop program from a terminal or a script.
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/drive_detection.h"
#include "app/sync_command.h"
#include "html/document.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/images.h"
#include "platform/main_window.h"
#include "settings/extensions.h"
#include "settings/favorites_source.h"
#include "sync/browser_favorites.h"
#include "sync/favorites_reader.h"

namespace {

using namespace torvane;
namespace console = platform::console;

// Printed by --version after the package version, in parentheses.
constexpr const char* kVersion = "Ver.2.03";
// Asked through AskQuestion in place of the desktop's clean-up dialog, so --yes and --no answer it
// like any other question.
constexpr const char* kCleanQuestion = "Can I DELETE all files into WWW folder of PSP Drive ?";

// Printed after every usage error and, with the build's notes, by --help. The ranges and
// exclusions it states are the ones main and the parsers below enforce.
constexpr const char* kUsage =
    "usage: torvane-sync [--favorites DIR | --favorites-from SOURCE] [--yes | --no]\n"
    "                    [--https] [--psp-images] [--psp-pages] [--reader] [--parallel N]\n"
    "                    [--proxy HOST:PORT | --no-proxy] DRIVE\n"
    "       torvane-sync --list-drives\n"
    "\n"
    "Runs the SYNC of the desktop program: the Favorites become pages in\n"
    "DRIVE\\www, the PSP bookmark is added and the PSP_SYNC pages are captured.\n"
    "\n"
    "  DRIVE            a drive letter (E, E: or E:\\) or a folder standing for\n"
    "                   the drive root\n"
    "  --favorites DIR  read the Favorites from DIR\n"
    "  --favorites-from SOURCE\n"
    "                   read the Favorites from SOURCE for this run: folder,\n"
    "                   firefox, chromium, chrome, or the path of a\n"
    "                   places.sqlite or Bookmarks file (as FAVORITES_SOURCE)\n"
    "  --https          fetch https pages and files too, certificates verified\n"
    "                   against the system's authorities or the bundle that\n"
    "                   SSL_CERT_FILE names (as HTTPS_ENABLE=1)\n"
    "  --psp-images     convert WebP, AVIF, HEIF, TIFF and SVG images to JPEG or\n"
    "                   PNG and scale images wider than 480 pixels down to 480\n"
    "                   (as PSP_IMAGES=1)\n"
    "  --psp-pages      rewrite the captured pages for the PSP: lazy pictures\n"
    "                   shown, the picture nearest 480 pixels wide, no scripts,\n"
    "                   stylesheets captured (as PSP_PAGES=1)\n"
    "  --reader         beside each captured page, a reader page with the\n"
    "                   article alone, linked from PSP_SYNC.html (as READER=1)\n"
    "  --parallel N     download up to N (1 to 16) files of a page at once (as\n"
    "                   PARALLEL_DOWNLOADS=N)\n"
    "  --proxy HOST:PORT\n"
    "                   download through the HTTP proxy at HOST:PORT, https\n"
    "                   through CONNECT (as PROXY_ENABLE=1, PROXY_HOST=HOST,\n"
    "                   PROXY_PORT=PORT); an IPv6 HOST in brackets\n"
    "  --no-proxy       download directly, whatever the PROXY tab says (as\n"
    "                   PROXY_ENABLE=0)\n"
    "  --yes, --no      answer every question OK or Cancel (default: ask on the\n"
    "                   terminal; without a terminal, Cancel)\n"
    "  --list-drives    list the drives the desktop program would offer\n"
    "  --help, --version\n"
    "\n"
    "TORVANE.ini and the icon images are taken from the working directory;\n"
    "the options above override its keys for this run and leave it unchanged.\n"
    "Ctrl-C once stops the capture like the stop button; twice ends the program.\n"
    "Exit status: 0 the run went to its end, 1 a stage stopped it, 2 usage error.\n";

// Questions, messages and the stop button, on a terminal.
class ConsoleUi : public platform::Ui {
public:
    // An empty answer means each question is asked on the terminal; true or false answers every
    // question OK or Cancel without reading input.
    explicit ConsoleUi(std::optional<bool> answer) : answer_(answer) {}

    void ShowMessage(const std::string& text) override { std::cerr << text << std::endl; }

    // A fixed answer is echoed after the question so logs show what was chosen. Without one, a
    // non-terminal stdin gives Cancel. Otherwise one line is read, and only a first character of
    // o, O, y or Y is OK: "yes" and "Ok" give true, while "no", an empty line or a failed read
    // give false.
    bool AskOkCancel(const std::string& caption, const std::string& text) override {
        std::cerr << caption << ": " << text;
        if (answer_) {
            std::cerr << (*answer_ ? " [OK]" : " [Cancel]") << std::endl;
            return *answer_;
        }
        if (!console::StdinIsTerminal()) {
            std::cerr << " [Cancel: no terminal]" << std::endl;
            return false;
        }
        std::cerr << " [o]k / [c]ancel: " << std::flush;
        std::string line;
        if (!console::ReadLine(line)) return false;
        return !line.empty() && (line[0] == 'o' || line[0] == 'O' || line[0] == 'y' || line[0] == 'Y');
    }

    // Polled while the run waits (the HTTP client's OnWait calls it through the window). A pending
    // Ctrl-C is taken and turned into onStop. With no onStop set, the interrupt is consumed and
    // nothing happens.
    void ProcessMessages() override {
        if (console::TakeInterrupt() && onStop) onStop();
    }

    // BEL on stderr, so stdout keeps only the log.
    void Beep() override { std::cerr << '\a' << std::flush; }

    // Set by ConsoleWindow to its stop button; it captures that window, so it must not be called
    // once the window is gone.
    std::function<void()> onStop;

private:
    std::optional<bool> answer_;
};

// The main window for a terminal: the log goes to stdout, the drive entry is fixed at
// construction, and control enabling and the busy indicator do nothing.
class ConsoleWindow : public platform::MainWindow {
public:
    // Wires the two routes to the stop button: downloads poll Ctrl-C through OnWait, and
    // ProcessMessages then calls ButtonStopClick through ui.onStop.
    ConsoleWindow(std::string drive, ConsoleUi& ui)
        : drive_(std::move(drive)), http_(platform::CreateHttpClient()) {
        http_->OnWait = [this] { ProcessMessages(); };
        ui.onStop = [this] { ButtonStopClick(); };
    }

    void AddLog(const std::string& text) override { std::cout << text << std::endl; }
    std::string DriveEntry() const override { return drive_; }
    // The drive is the only entry, so a non-empty drive reads as index 0 selected. main clears a
    // drive whose folder does not exist, which gives -1, as if nothing were selected.
    int SelectedDriveIndex() const override { return drive_.empty() ? -1 : 0; }
    void EnableControls(bool) override {}
    void ShowBusyIndicator(bool) override {}
    bool ShowCleanConfirmDialog() override { return AskQuestion(kCleanQuestion); }
    // The client this window owns; it lives as long as the window.
    platform::HttpClient& NMHTTP1() override { return *http_; }

private:
    std::string drive_;
    std::unique_ptr<platform::HttpClient> http_;
};

// "E", "e:", "E:\" -> "E:\"; "" when the text is not a drive letter.
std::string DriveLetterEntry(const std::string& arg) {
    // Examples: "e" and "E:" give "E:\", and "E:/" gives "E:\" too, while "EX" (second character
    // not a colon), "E:x" and "C:\foo" (longer than three) give "". The letter is upper-cased;
    // isalpha follows the current C locale.
    if (arg.empty() || arg.size() > 3 || !std::isalpha(static_cast<unsigned char>(arg[0]))) return "";
    if (arg.size() >= 2 && arg[1] != ':') return "";
    if (arg.size() == 3 && arg[2] != '\\' && arg[2] != '/') return "";
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(arg[0])))) + ":\\";
}

// On a filesystem error the text is returned as given. Otherwise the absolute path is normalised,
// so "a/../b" under /w becomes /w/b.
std::string Absolute(const std::string& folder) {
    std::error_code ec;
    const auto path = std::filesystem::absolute(folder, ec);
    return ec ? folder : path.lexically_normal().string();
}

// Returns 2, the usage-error exit status, so callers can write return Usage(...).
int Usage(const std::string& problem) {
    std::cerr << "torvane-sync: " << problem << "\n\n" << kUsage;
    return 2;
}

// "1" to "16" as a number; nullopt for anything else.
std::optional<int> ParallelCount(const std::string& text) {
    if (text.empty() || text.size() > 2) return std::nullopt;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > settings::kMaxParallelDownloads) return std::nullopt;
    return n;
}

// "HOST:PORT" ("[V6]:PORT" for an IPv6 address) as a proxy, the port 1 to
// 65535; nullopt for anything else.
std::optional<settings::ProxyAddress> ProxyArgument(const std::string& text) {
    // Splits at the last colon, so the port is whatever follows it. "[::1]:8080" gives host "::1"
    // and port 8080. "::1:8080" is refused because an unbracketed host may not hold a colon. ":80"
    // is refused because the colon is at 0, and "[]:80" because the host is shorter than 3.
    // host.front() is safe because colon > 0 leaves the host non-empty. The port takes at most
    // five digits, so "65536" passes the length check and fails the range check.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    std::string host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return std::nullopt;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return std::nullopt;
    }
    if (port.empty() || port.size() > 5) return std::nullopt;
    int n = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 65535) return std::nullopt;
    for (char c : host)
        if (c == ' ' || c == '/' || c == '@' || c == '[' || c == ']') return std::nullopt;
    return settings::ProxyAddress{host, n};
}

} // namespace

// Arguments are only collected in the loop. Their checks, which need the platform, wait until the
// try block, after drives::Init.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<bool> answer;
    std::string favorites;
    std::optional<std::string> favoritesFrom;
    std::string driveArg;
    bool listDrives = false;
    settings::ExtensionOverrides extensions;
    std::optional<std::string> parallel;
    std::optional<std::string> proxy;
    bool noProxy = false;

    // Options are read left to right. A later --favorites, --favorites-from, --parallel or --proxy
    // replaces an earlier one. --help and --version end the program where they stand, unless an
    // earlier argument was already a usage error.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            // After the usage, lists the options whose feature this build lacks, comma-separated,
            // for example "--https, --parallel".
            std::cout << kUsage << "\n" << platform::console::HelpNotes();
            std::string missing;
            const auto note = [&missing](bool available, const char* option) {
                if (!available) missing += std::string(missing.empty() ? "" : ", ") + option;
            };
            note(platform::HttpsAvailable(), "--https");
            note(platform::images::Available(), "--psp-images");
            note(html::Available(), "--psp-pages");
            note(platform::ParallelDownloadsAvailable(), "--parallel");
            if (!missing.empty()) std::cout << "Not available in this build: " << missing << ".\n";
            return 0;
        }
        if (a == "--version") {
            std::cout << "torvane-sync " << TORVANE_PACKAGE_VERSION << " (" << kVersion << ")" << std::endl;
            return 0;
        }
        if (a == "--yes" || a == "--no") {
            // Repeating the same answer is accepted; only mixing --yes and --no is an error.
            if (answer && *answer != (a == "--yes")) return Usage("--yes and --no exclude each other");
            answer = (a == "--yes");
        } else if (a == "--list-drives") {
            listDrives = true;
        } else if (a == "--favorites") {
            if (i + 1 >= args.size()) return Usage("--favorites needs a folder");
            favorites = args[++i];
        } else if (a.rfind("--favorites=", 0) == 0) {
            // 12 is the length of "--favorites=", so "--favorites=D:\Fav" gives "D:\Fav"; the same
            // holds below with 17, 11 and 8 for their prefixes.
            favorites = a.substr(12);
        } else if (a == "--favorites-from") {
            if (i + 1 >= args.size()) return Usage("--favorites-from needs a source");
            favoritesFrom = args[++i];
        } else if (a.rfind("--favorites-from=", 0) == 0) {
            favoritesFrom = a.substr(17);
        } else if (a == "--https") {
            extensions.httpsEnable = true;
        } else if (a == "--psp-images") {
            extensions.pspImages = true;
        } else if (a == "--psp-pages") {
            extensions.pspPages = true;
        } else if (a == "--reader") {
            extensions.reader = true;
        } else if (a == "--parallel") {
            if (i + 1 >= args.size()) return Usage("--parallel needs a number from 1 to 16");
            parallel = args[++i];
        } else if (a.rfind("--parallel=", 0) == 0) {
            parallel = a.substr(11);
        } else if (a == "--proxy") {
            if (i + 1 >= args.size()) return Usage("--proxy needs HOST:PORT");
            proxy = args[++i];
        } else if (a.rfind("--proxy=", 0) == 0) {
            proxy = a.substr(8);
        } else if (a == "--no-proxy") {
            noProxy = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage("unknown option " + a);
        } else if (driveArg.empty()) {
            driveArg = a;
        } else {
            return Usage("more than one DRIVE");
        }
    }

    // Any std::exception from here on, drives::Init included, is printed and ends the run with
    // status 1.
    try {
        platform::drives::Init();

        // Checked after the loop, so a bad number is reported even when --list-drives is also
        // given.
        if (parallel) {
            extensions.parallelDownloads = ParallelCount(*parallel);
            if (!extensions.parallelDownloads) return Usage("--parallel takes a number from 1 to 16, not " + *parallel);
        }
        if (proxy && noProxy) return Usage("--proxy and --no-proxy exclude each other");
        if (proxy) {
            extensions.proxy = ProxyArgument(*proxy);
            if (!extensions.proxy) return Usage("--proxy takes HOST:PORT (a port from 1 to 65535), not " + *proxy);
        }
        // An engaged but default ProxyAddress is the --no-proxy override; it differs from nullopt,
        // which leaves the PROXY keys as they are.
        if (noProxy) extensions.proxy = settings::ProxyAddress{};
        // What this build cannot do is refused rather than quietly left out.
        if (extensions.httpsEnable && !platform::HttpsAvailable())
            return Usage("--https is not available in this build");
        if (extensions.pspImages && !platform::images::Available())
            return Usage("--psp-images is not available in this build");
        if (extensions.pspPages && !html::Available())
            return Usage("--psp-pages is not available in this build");
        if (extensions.reader && !html::Available())
            return Usage("--reader is not available in this build");
        // value_or(1): neither leaving out --parallel nor --parallel 1 needs parallel download
        // support.
        if (extensions.parallelDownloads.value_or(1) > 1 && !platform::ParallelDownloadsAvailable())
            return Usage("--parallel is not available in this build");

        // --no-proxy also sets extensions.proxy, so it is refused here too, as is --parallel with
        // any value.
        if (listDrives) {
            if (!driveArg.empty() || answer || !favorites.empty() || favoritesFrom || extensions.httpsEnable ||
                extensions.pspImages || extensions.pspPages || extensions.reader || parallel || extensions.proxy)
                return Usage("--list-drives takes no other argument");
            for (const auto& root : app::DetectDrives()) std::cout << root << '\n';
            return 0;
        }
        if (driveArg.empty()) return Usage("no DRIVE given");
        if (favoritesFrom) {
            // --favorites may go with --favorites-from only when the source is a folder.
            const auto kind = settings::ParseFavoritesSource(*favoritesFrom);
            if (kind == settings::FavoritesSourceKind::Invalid)
                return Usage("not a source of Favorites: " + *favoritesFrom);
            if (!favorites.empty() && kind != settings::FavoritesSourceKind::Folder)
                return Usage("--favorites reads a folder; it cannot go with --favorites-from " + *favoritesFrom);
        }

        // A folder instead of a letter gets a letter assigned for this run; 0 means none was free,
        // which is a run failure (1), not a usage error.
        std::string drive = DriveLetterEntry(driveArg);
        if (drive.empty()) {
            const char letter = platform::drives::AssignForThisRun(Absolute(driveArg));
            if (letter == 0) {
                std::cerr << "torvane-sync: no free drive letter for " << driveArg << std::endl;
                return 1;
            }
            drive = std::string(1, letter) + ":\\";
        }
        // A drive the desktop program would not list cannot be chosen.
        if (!platform::files::DirectoryExists(drive)) drive.clear();

        // A folder named on the command line wins over FAVORITES_SOURCE.
        if (!favorites.empty()) sync::UseFavoritesSource("folder");
        // Called after the "folder" line, so with both options the --favorites-from source is the
        // one set last. The checks above allow that pairing only for the folder kind.
        if (favoritesFrom) sync::UseFavoritesSource(*favoritesFrom);
        if (!favorites.empty()) {
            // An unusable folder ends the run with status 1 before anything is synced.
            if (!sync::UseFavoritesFolder(Absolute(favorites))) {
                std::cerr << "torvane-sync: cannot use " << favorites << " as the Favorites folder"
                          << std::endl;
                return 1;
            }
        }

        // Applied after every check has passed, so a refused command line changes nothing.
        settings::OverrideExtensions(extensions);

        ConsoleUi ui(answer);
        // Reset to nullptr after the run and in the catch, so no pointer to this stack object
        // stays set once main returns.
        platform::SetUi(&ui);
        ConsoleWindow window(drive, ui);
        // Installed after the window has set ui.onStop, so a Ctrl-C during the run reaches the
        // stop button through ProcessMessages.
        console::InstallInterruptHandler();

        // Only a run that reaches its end exits 0; a stage that stopped it, the stop button
        // included, gives 1.
        const auto outcome = app::BitBtn1Click(window);
        platform::SetUi(nullptr);
        return outcome == app::SyncOutcome::Completed ? 0 : 1;
    } catch (const std::exception& e) {
        platform::SetUi(nullptr);
        // Flushed first so the log lines already written come before the error message on a shared
        // terminal.
        std::cout.flush();
        std::cerr << e.what() << std::endl;
        return 1;
    }
}

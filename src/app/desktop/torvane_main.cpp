// torvane: the desktop program. The main window, the settings window and the
// clean-up dialog are created in this order and live until the main window is
// closed.
#include <cstring>
#include <iostream>
#include <memory>

#include "app/main_form.h"
#include "platform/desktop.h"
#include "platform/drives.h"
#include "platform/files.h"

namespace {

constexpr const char* kUsage =
    "usage: torvane [--menu]\n"
    "The Torvane window: choose the PSP's drive, press SYNC.\n"
    "\n"
    "  --menu           work in the settings folder, as the menu entry starts the\n"
    "                   program: the drive map's prefix folder on Linux,\n"
    "                   %APPDATA%\\Torvane on Windows (default: the current directory)\n"
    "  --help, --version\n"
    "\n"
    "TORVANE.ini and the icon images are taken from the working directory.\n"
    "torvane-sync runs a SYNC without a window.\n";

} // namespace

int main(int argc, char** argv) {
    using namespace torvane;
    // The desktop entry starts the program with --menu: it then works in the
    // prefix folder, which holds TORVANE.ini and the icons. Started from a
    // terminal it keeps the directory it was started in.
    bool fromMenu = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--menu") == 0) fromMenu = true;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << kUsage;
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "torvane " << TORVANE_PACKAGE_VERSION << " (Ver.2.03)" << std::endl;
            return 0;
        }
    }

    return platform::desktop::Run(argc, argv, [fromMenu]() -> std::shared_ptr<void> {
        platform::drives::Init();
        if (fromMenu) platform::files::SetCurrentDirectory(platform::drives::PrefixFolder());
        auto windows = std::make_shared<app::Windows>();
        windows->Form1->Window().Show();
        return windows;
    });
}

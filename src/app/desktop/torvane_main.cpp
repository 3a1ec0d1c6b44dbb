// torvane: the desktop program. The main window, the settings window and the
// clean-up dialog are created in this order and live until the main window is
// closed.
#include <cstring>
#include <memory>

#include "app/main_form.h"
#include "platform/desktop.h"
#include "platform/drives.h"
#include "platform/files.h"

int main(int argc, char** argv) {
    using namespace torvane;
    // The desktop entry starts the program with --menu: it then works in the
    // prefix folder, which holds TORVANE.ini and the icons. Started from a
    // terminal it keeps the directory it was started in.
    bool fromMenu = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--menu") == 0) fromMenu = true;

    return platform::desktop::Run(argc, argv, [fromMenu]() -> std::shared_ptr<void> {
        platform::drives::Init();
        if (fromMenu) platform::files::SetCurrentDirectory(platform::drives::PrefixFolder());
        auto windows = std::make_shared<app::Windows>();
        windows->Form1->Window().Show();
        return windows;
    });
}

#include "settings/external_program.h"

#include "platform/code_page.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "platform/ui.h"

namespace torvane::settings {

void RunExternalProgram(const std::string& path) {
    // The path goes as its own parameter text, as it is: no quotes added.
    if (!platform::CurrentShell().Open(path, path)) {
        platform::CurrentUi().ShowMessage(platform::SystemText("プロセス作成失敗"));
    }
}

bool GetOsFamily() {
    return (platform::system::VersionWord() & 0x80000000u) == 0;
}

} // namespace torvane::settings

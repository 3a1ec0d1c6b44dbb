#include "settings/settings_store.h"

namespace torvane::settings {

namespace {
constexpr std::uint32_t kColorSwitchedOff = 0xEEEEEE;
constexpr std::int32_t kColorMissing = 0xCCCCCC;
} // namespace

platform::MemIniFile OpenSettingsStore() {
    // A relative name: it lands in whatever the current directory is now.
    return platform::MemIniFile(kSettingsFileName);
}

std::string GetBgImagePath() {
    const platform::MemIniFile ini = OpenSettingsStore();
    if (!ini.ReadBool(kGeneral, BG_IMAGE_ENABLE, false)) return "";
    return ini.ReadString(kGeneral, BG_IMAGE_PATH, "");
}

std::uint32_t GetBgColor() {
    const platform::MemIniFile ini = OpenSettingsStore();
    if (!ini.ReadBool(kGeneral, BG_COLOR_ENABLE, false)) return kColorSwitchedOff;
    // Stored red lowest (the platform's colour value); pages want red highest.
    const auto v = static_cast<std::uint32_t>(ini.ReadInteger(kGeneral, BG_COLOR, kColorMissing));
    return ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
}

std::int32_t GetIconSet() {
    return OpenSettingsStore().ReadInteger(kGeneral, ICON, 0);
}

} // namespace torvane::settings

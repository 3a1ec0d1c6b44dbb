#pragma once
// The settings file TORVANE.ini in the working directory, section GENERAL.
// Every use opens the file afresh; nothing is kept between uses.
#include <cstdint>
#include <string>

#include "platform/ini_file.h"

namespace torvane::settings {

inline constexpr const char* kSettingsFileName = "TORVANE.ini";
inline constexpr const char* kGeneral = "GENERAL";

inline constexpr const char* PROXY_ENABLE = "PROXY_ENABLE";
inline constexpr const char* PROXY_HOST = "PROXY_HOST";
inline constexpr const char* PROXY_PORT = "PROXY_PORT";
inline constexpr const char* BG_COLOR_ENABLE = "BG_COLOR_ENABLE";
inline constexpr const char* BG_COLOR = "BG_COLOR";
inline constexpr const char* BG_IMAGE_ENABLE = "BG_IMAGE_ENABLE";
inline constexpr const char* BG_IMAGE_PATH = "BG_IMAGE_PATH";
inline constexpr const char* ICON = "ICON";
inline constexpr const char* EXEC_ENABLE = "EXEC_ENABLE";
inline constexpr const char* EXEC_PATH = "EXEC_PATH";
inline constexpr const char* NO_DEL_WWW_DLG = "NO_DEL_WWW_DLG";
// Where the Favorites come from (favorites_source.h); empty: the Favorites folder.
inline constexpr const char* FAVORITES_SOURCE = "FAVORITES_SOURCE";

// Opens the store: the whole of TORVANE.ini as it is now (empty when missing).
platform::MemIniFile OpenSettingsStore();

// The background image path; "" when the background image is switched off.
std::string GetBgImagePath();
// The page colour in web order (red in bits 16 to 23); EEEEEE when switched off.
std::uint32_t GetBgColor();
// The ICON value: 0 the black set, anything else the white set.
std::int32_t GetIconSet();

} // namespace torvane::settings

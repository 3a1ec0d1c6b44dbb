#include "settings/extensions.h"

#include <algorithm>

#include "settings/settings_store.h"

namespace torvane::settings {

Extensions GetExtensions() {
    const platform::MemIniFile store = OpenSettingsStore();
    Extensions e;
    e.httpsEnable = store.ReadBool(kGeneral, HTTPS_ENABLE, false);
    e.pspImages = store.ReadBool(kGeneral, PSP_IMAGES, false);
    e.parallelDownloads = std::clamp(store.ReadInteger(kGeneral, PARALLEL_DOWNLOADS, 1), 1, kMaxParallelDownloads);
    return e;
}

} // namespace torvane::settings

#include "settings/extensions.h"

#include <algorithm>

#include "settings/settings_store.h"

namespace torvane::settings {

namespace {

ExtensionOverrides& Overrides() {
    static ExtensionOverrides overrides;
    return overrides;
}

} // namespace

Extensions GetExtensions() {
    const platform::MemIniFile store = OpenSettingsStore();
    const ExtensionOverrides& o = Overrides();
    Extensions e;
    e.httpsEnable = o.httpsEnable.value_or(store.ReadBool(kGeneral, HTTPS_ENABLE, false));
    e.pspImages = o.pspImages.value_or(store.ReadBool(kGeneral, PSP_IMAGES, false));
    e.parallelDownloads = std::clamp(
        o.parallelDownloads.value_or(store.ReadInteger(kGeneral, PARALLEL_DOWNLOADS, 1)), 1, kMaxParallelDownloads);
    e.pspPages = o.pspPages.value_or(store.ReadBool(kGeneral, PSP_PAGES, false));
    e.reader = o.reader.value_or(store.ReadBool(kGeneral, READER, false));
    return e;
}

void OverrideExtensions(const ExtensionOverrides& overrides) { Overrides() = overrides; }

} // namespace torvane::settings

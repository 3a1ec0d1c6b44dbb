/*
 * Checks how GetExtensions derives the proxy from the PROXY tab's keys in the settings file in the
 * working folder, and how an override set through OverrideExtensions replaces the file's choice.
 * Each case writes its own file into fresh drives, sets the override, reads the proxy and then
 * clears the override.
 */
#include "settings/extensions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "settings/settings_store.h"
#include "support/temp_drives.h"

namespace torvane::settings {
namespace {

using test::TempDrives;

// The PROXY tab's keys as the downloads take them, and torvane-sync's
// overrides for one run.
TEST(Extensions, TheProxyOfThePROXYTab) {
    struct Case {
        const char* what;
        const char* file;
        std::optional<ProxyAddress> override;
        ProxyAddress proxy;
    };
    const Case cases[] = {
        {"no file", nullptr, std::nullopt, {}},
        {"ticked", "[GENERAL]\r\nPROXY_ENABLE=1\r\nPROXY_HOST=cache.local\r\nPROXY_PORT=3128\r\n", std::nullopt,
         {"cache.local", 3128}},
        {"not ticked", "[GENERAL]\r\nPROXY_ENABLE=0\r\nPROXY_HOST=cache.local\r\nPROXY_PORT=3128\r\n", std::nullopt, {}},
        {"ticked, no host", "[GENERAL]\r\nPROXY_ENABLE=1\r\nPROXY_HOST=\r\nPROXY_PORT=3128\r\n", std::nullopt, {}},
        {"ticked, blanks only", "[GENERAL]\r\nPROXY_ENABLE=1\r\nPROXY_HOST= \t \r\n", std::nullopt, {}},
        {"no port stored", "[GENERAL]\r\nPROXY_ENABLE=1\r\nPROXY_HOST=cache.local\r\n", std::nullopt,
         {"cache.local", 8080}},
        {"typed with blanks and a scheme", "[GENERAL]\r\nPROXY_ENABLE=1\r\nPROXY_HOST= HTTP://cache.local/ \r\n",
         std::nullopt, {"cache.local", 8080}},
        {"--proxy", "[GENERAL]\r\nPROXY_ENABLE=0\r\n", ProxyAddress{"10.0.0.1", 81}, {"10.0.0.1", 81}},
        {"--no-proxy", "[GENERAL]\r\nPROXY_ENABLE=1\r\nPROXY_HOST=cache.local\r\n", ProxyAddress{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDrives drives;
        drives.EnterWorkFolder();
        // A null file leaves the folder with no settings file, which must give no proxy.
        if (c.file != nullptr) TempDrives::WriteFile(drives.Work() + "/" + kSettingsFileName, c.file);
        ExtensionOverrides overrides;
        overrides.proxy = c.override;
        OverrideExtensions(overrides);
        const ProxyAddress got = GetExtensions().proxy;
        // Cleared before the checks, so the override never stays in force for the next case.
        OverrideExtensions({});
        EXPECT_EQ(got.host, c.proxy.host);
        // A port means nothing without a host, so it is compared only when a proxy is expected.
        if (!c.proxy.host.empty()) {
            EXPECT_EQ(got.port, c.proxy.port);
        }
    }
}

} // namespace
} // namespace torvane::settings

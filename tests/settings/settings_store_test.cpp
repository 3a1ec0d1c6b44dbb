/*
 * Tests the settings store, in two parts. The shared readers GetBgImagePath, GetBgColor and
 * GetIconSet each read the settings file from the current directory on every call.
 * OpenSettingsStore opens a store whose writes reach the file through UpdateFile. Each test starts
 * in the work folder of fresh drives. The readers are checked on good, odd and broken files, and
 * the writer on key order and repeated saves.
 */
#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_drives.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace torvane::settings;
using torvane::test::TempDrives;

namespace {

// TORVANE.ini lands in the working folder of a fresh set of drives.
class SettingsStoreTest : public ::testing::Test {
protected:
    // Runs before each test, so the file helpers and the readers all see the same folder.
    void SetUp() override { drives_.EnterWorkFolder(); }
    void PutIni(const std::string& bytes) const {
        TempDrives::WriteFile(drives_.Work() + "/" + kSettingsFileName, bytes);
    }
    std::string GetIni() const { return TempDrives::ReadFile(drives_.Work() + "/" + kSettingsFileName); }
    TempDrives drives_;
};

TEST_F(SettingsStoreTest, SharedReaders) {
    struct Case {
        const char* what;
        const char* file;  // nullptr: no settings file
        std::string bgImagePath;
        std::uint32_t bgColor;
        std::int32_t iconSet;
    };
    // For the colour, the three low bytes come back reversed: 0x0000FF and decimal 255 give
    // 0xFF0000, and the highest byte is dropped. With the switch off the result is 0xEEEEEE; with
    // it on but the value empty, unconvertible or signed, 0xCCCCCC. A nonzero number counts as on,
    // but "yes" does not. Section and key names ignore letter case, and blanks around them are
    // trimmed. The image path is returned only when its switch is on, and an ICON letter gives 0.
    const std::vector<Case> cases = {
        {"no file", nullptr, "", 0xEEEEEE, 0},
        {"no GENERAL section", "[OTHER]\r\nICON=1\r\nBG_COLOR_ENABLE=1\r\n", "", 0xEEEEEE, 0},
        {"colour on, no colour stored", "[GENERAL]\r\nBG_COLOR_ENABLE=1\r\n", "", 0xCCCCCC, 0},
        {"colour off, red stored", "[GENERAL]\r\nBG_COLOR_ENABLE=0\r\nBG_COLOR=0x0000FF\r\n", "",
         0xEEEEEE, 0},
        {"pure red", "[GENERAL]\r\nBG_COLOR_ENABLE=1\r\nBG_COLOR=0x0000FF\r\n", "", 0xFF0000, 0},
        {"red as decimal 255", "[GENERAL]\r\nBG_COLOR_ENABLE=1\r\nBG_COLOR=255\r\n", "", 0xFF0000, 0},
        {"orange", "[GENERAL]\r\nBG_COLOR_ENABLE=1\r\nBG_COLOR=0xFF8000\r\n", "", 0x0080FF, 0},
        {"green", "[GENERAL]\r\nBG_COLOR_ENABLE=1\r\nBG_COLOR=0x00FF00\r\n", "", 0x00FF00, 0},
        {"highest byte dropped", "[GENERAL]\r\nBG_COLOR_ENABLE=1\r\nBG_COLOR=0x8000000F\r\n", "",
         0x0F0000, 0},
        {"colour that does not convert", "[GENERAL]\r\nBG_COLOR_ENABLE=1\r\nBG_COLOR=0xZZ\r\n", "",
         0xCCCCCC, 0},
        {"empty colour", "[GENERAL]\r\nBG_COLOR_ENABLE=1\r\nBG_COLOR=\r\n", "", 0xCCCCCC, 0},
        {"sign before 0x", "[GENERAL]\r\nBG_COLOR_ENABLE=1\r\nBG_COLOR=-0x1\r\n", "", 0xCCCCCC, 0},
        {"plus before 0x", "[GENERAL]\r\nBG_COLOR_ENABLE=1\r\nBG_COLOR=+0x0000FF\r\n", "", 0xCCCCCC, 0},
        {"switch stored as 2", "[GENERAL]\r\nBG_COLOR_ENABLE=2\r\nBG_COLOR=0x0000FF\r\n", "",
         0xFF0000, 0},
        {"switch stored as yes", "[GENERAL]\r\nBG_COLOR_ENABLE=yes\r\nBG_COLOR=0x0000FF\r\n", "",
         0xEEEEEE, 0},
        {"image on, no path", "[GENERAL]\r\nBG_IMAGE_ENABLE=1\r\n", "", 0xEEEEEE, 0},
        {"image off, with path", "[GENERAL]\r\nBG_IMAGE_ENABLE=0\r\nBG_IMAGE_PATH=C:\\bg.jpg\r\n", "",
         0xEEEEEE, 0},
        {"image on, with path", "[GENERAL]\r\nBG_IMAGE_ENABLE=1\r\nBG_IMAGE_PATH=C:\\bg.jpg\r\n",
         "C:\\bg.jpg", 0xEEEEEE, 0},
        {"other letter case and blanks around =",
         "[general]\r\n bg_image_enable = 1 \r\nBg_Image_Path =  C:\\My Pictures\\b g.jpg  \r\n",
         "C:\\My Pictures\\b g.jpg", 0xEEEEEE, 0},
        {"white icons as 1", "[GENERAL]\r\nICON=1\r\n", "", 0xEEEEEE, 1},
        {"white icons as 2", "[GENERAL]\r\nICON=2\r\n", "", 0xEEEEEE, 2},
        {"nothing chosen", "[GENERAL]\r\nICON=-1\r\n", "", 0xEEEEEE, -1},
        {"icon as a letter", "[GENERAL]\r\nICON=W\r\n", "", 0xEEEEEE, 0},
    };
    for (const Case& c : cases) {
        // The file is removed first, so a case without a file does not see the previous case's
        // file.
        fs::remove(drives_.Work() + "/" + kSettingsFileName);
        if (c.file) PutIni(c.file);
        EXPECT_EQ(GetBgImagePath(), c.bgImagePath) << c.what;
        EXPECT_EQ(GetBgColor(), c.bgColor) << c.what;
        EXPECT_EQ(GetIconSet(), c.iconSet) << c.what;
    }
}

// A broken settings file is read as far as it goes; the readers give their
// defaults and nothing crashes.
TEST_F(SettingsStoreTest, BrokenFilesGiveDefaults) {
    // A fixed-seed linear congruential generator gives the same 256 KiB of junk on every run.
    // Adding 1 to a value below 255 keeps every byte between 1 and 255.
    std::string junk;
    std::uint32_t seed = 12345;
    for (int i = 0; i < 256 * 1024; ++i) {
        seed = seed * 1103515245u + 12345u;
        junk += static_cast<char>(1 + (seed >> 16) % 255);  // every byte but zero
    }
    // The s suffix on the zero-byte case keeps the leading zero and the text after it in the
    // string. A plain literal turned into a string would end at the zero.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"binary junk", junk},
        {"10 MB line without a line end", std::string(10 * 1024 * 1024, 'A')},
        {"10 MB key line", "[GENERAL]\r\nBG_COLOR_ENABLE=" + std::string(10 * 1024 * 1024, '1')},
        {"only line breaks", std::string(1024 * 1024, '\n')},
        {"zero byte first", "\0[GENERAL]\r\nICON=1\r\nBG_COLOR_ENABLE=1\r\n"s},
        {"section never closed", "[GENERAL\r\nICON=1\r\nBG_IMAGE_ENABLE=1\r\nBG_IMAGE_PATH=x\r\n"},
    };
    // Each case overwrites the file, and every reader must fall back to its default. This includes
    // the 10 MB run of 1s given as the colour switch.
    for (const auto& [what, bytes] : cases) {
        PutIni(bytes);
        EXPECT_EQ(GetBgImagePath(), "") << what;
        EXPECT_EQ(GetBgColor(), 0xEEEEEEu) << what;
        EXPECT_EQ(GetIconSet(), 0) << what;
    }
}

// The file name is resolved against the current directory at each read, so changing directory
// changes the answer.
TEST_F(SettingsStoreTest, ReadsFromCurrentDirectoryAtEachOpen) {
    PutIni("[GENERAL]\r\nICON=1\r\n");
    TempDrives::WriteFile(drives_.Work() + "/other/" + kSettingsFileName, "[GENERAL]\r\nICON=2\r\n");
    EXPECT_EQ(GetIconSet(), 1);
    fs::current_path("other");
    EXPECT_EQ(GetIconSet(), 2);
    fs::current_path("..");
    EXPECT_EQ(GetIconSet(), 1);
}

// What the settings window writes when it closes, every value at its default.
void WriteSettingsWindowDefaults(torvane::platform::MemIniFile& ini) {
    // Writes the ten keys in the window's order; the file keeps keys in the order they are first
    // written.
    ini.WriteBool(kGeneral, PROXY_ENABLE, false);
    ini.WriteString(kGeneral, PROXY_HOST, "");
    ini.WriteInteger(kGeneral, PROXY_PORT, 8080);
    ini.WriteBool(kGeneral, BG_COLOR_ENABLE, false);
    ini.WriteString(kGeneral, BG_COLOR, "0xEEEEEE");
    ini.WriteBool(kGeneral, BG_IMAGE_ENABLE, false);
    ini.WriteString(kGeneral, BG_IMAGE_PATH, "");
    ini.WriteInteger(kGeneral, ICON, 0);
    ini.WriteBool(kGeneral, EXEC_ENABLE, false);
    ini.WriteString(kGeneral, EXEC_PATH, "");
}

TEST_F(SettingsStoreTest, FileOfTheSettingsWindow) {
    const std::string keys =
        "PROXY_ENABLE=0\r\nPROXY_HOST=\r\nPROXY_PORT=8080\r\nBG_COLOR_ENABLE=0\r\n"
        "BG_COLOR=0xEEEEEE\r\nBG_IMAGE_ENABLE=0\r\nBG_IMAGE_PATH=\r\nICON=0\r\n"
        "EXEC_ENABLE=0\r\nEXEC_PATH=\r\n";
    {
        auto ini = OpenSettingsStore();
        WriteSettingsWindowDefaults(ini);
        ini.UpdateFile();
    }
    // The section ends with one blank line after its last key.
    EXPECT_EQ(GetIni(), "[GENERAL]\r\n" + keys + "\r\n");

    // The dialog's key written first keeps its place; a second save changes
    // nothing else.
    fs::remove(drives_.Work() + "/" + kSettingsFileName);
    {
        auto ini = OpenSettingsStore();
        // This key is written into a fresh file before the window's keys, so it must stay first
        // through later saves.
        ini.WriteBool(kGeneral, NO_DEL_WWW_DLG, true);
        ini.UpdateFile();
    }
    // Saving the same defaults twice must leave the file just as one save does.
    for (int i = 0; i < 2; ++i) {
        auto ini = OpenSettingsStore();
        WriteSettingsWindowDefaults(ini);
        ini.UpdateFile();
    }
    EXPECT_EQ(GetIni(), "[GENERAL]\r\nNO_DEL_WWW_DLG=1\r\n" + keys + "\r\n");
    // The key reads back as true through a newly opened store.
    EXPECT_TRUE(OpenSettingsStore().ReadBool(kGeneral, NO_DEL_WWW_DLG, false));
}

} // namespace

/*
 * Tests MemIniFile and ParseIniInteger: how text converts to 32-bit integers, how lines, sections
 * and keys are found, typed reads and writes, the exact text a flush produces, and what happens
 * when reading or flushing fails. Each fixture test runs in the work folder of fresh temporary
 * drives, entered in SetUp, so relative names such as "t.ini" land there. Writes stay in memory
 * until UpdateFile is called. Serialize returns the same text that UpdateFile writes, which
 * FlushOutput checks against the file on disk.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "support/small_volume.h"
#include "support/temp_drives.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using torvane::platform::Error;
using torvane::platform::MemIniFile;
using torvane::platform::ParseIniInteger;
using torvane::test::TempDrives;

namespace {

// The working folder of a fresh set of drives is the current directory.
class IniFileTest : public ::testing::Test {
protected:
    // Entering the work folder makes the relative file names used by MemIniFile resolve to the
    // same place that Put and Get reach through Work().
    void SetUp() override { drives_.EnterWorkFolder(); }
    void Put(const std::string& name, const std::string& bytes) const {
        TempDrives::WriteFile(drives_.Work() + "/" + name, bytes);
    }
    std::string Get(const std::string& name) const {
        return TempDrives::ReadFile(drives_.Work() + "/" + name);
    }
    TempDrives drives_;
};

TEST(ParseIniInteger, Conversions) {
    struct Case {
        std::string text;
        std::optional<std::int32_t> expected;  // nullopt: the conversion fails
    };
    // Decimal text must fit in int32 or the conversion fails. Hex text after "0x" or "$" keeps
    // only its low 32 bits' worth: "0xFFFFFFFF" wraps to -1, while "0x100000000" needs 33 bits and
    // fails. A sign is allowed before "$" but not before "0x".
    const std::vector<Case> cases = {
        {"0", 0},
        {"255", 255},
        {"-1", -1},
        {"+7", 7},
        {"  12", 12},
        {"12 ", std::nullopt},  // trailing blank
        {"1 2", std::nullopt},
        {"12a", std::nullopt},
        {"yes", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"-", std::nullopt},
        {"0x0000FF", 255},
        {"0XfF", 255},
        {"0x00000000EEEEEE", 0xEEEEEE},  // leading zeros do not count
        {"$FF", 255},
        {"-$10", -16},
        // "0x" counts only at the very start: a sign or a blank before it
        // makes the text a decimal number, which it is not.
        {"-0x1", std::nullopt},
        {"+0x0000FF", std::nullopt},
        {" 0x10", std::nullopt},
        {"0x", std::nullopt},
        {"$", std::nullopt},
        {"0xZZ", std::nullopt},
        {"0x1G", std::nullopt},
        {"2147483647", INT32_MAX},
        {"2147483648", std::nullopt},
        {"-2147483648", INT32_MIN},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"0xFFFFFFFF", -1},
        {"0x8000000F", static_cast<std::int32_t>(0x8000000Fu)},
        {"0x100000000", std::nullopt},
        {"0007", 7},
    };
    for (const Case& c : cases) {
        // 12345 is a sentinel; v is compared only when the conversion reports success.
        std::int32_t v = 12345;
        bool ok = ParseIniInteger(c.text, v);
        EXPECT_EQ(ok, c.expected.has_value()) << "\"" << c.text << "\"";
        if (ok && c.expected) {
            EXPECT_EQ(v, *c.expected) << "\"" << c.text << "\"";
        }
    }
}

TEST_F(IniFileTest, ReadingRules) {
    struct Case {
        const char* what;
        std::string file;
        std::string section;
        std::string key;
        std::optional<std::string> expected;  // nullopt: the key is not there
    };
    // Section and key names match regardless of case. When a section name appears twice, only the
    // last occurrence is searched, so "last of two sections" finds no ICON. A bracketed line
    // counts as a section even when it contains "=", so the ICON after "[A=B]" belongs to that
    // section.
    const std::vector<Case> cases = {
        {"CR LF", "[GENERAL]\r\nICON=1\r\n", "GENERAL", "ICON", "1"},
        {"LF", "[GENERAL]\nICON=1\n", "GENERAL", "ICON", "1"},
        {"CR", "[GENERAL]\rICON=1\r", "GENERAL", "ICON", "1"},
        {"no line end at all", "[GENERAL]\r\nICON=1", "GENERAL", "ICON", "1"},
        {"blanks around =", "[GENERAL]\r\n  ICON   =   2  \r\n", "GENERAL", "ICON", "2"},
        {"control characters trimmed", "\t[GENERAL]\x01\r\n\x1f ICON=3\t\x7f\r\n", "GENERAL", "ICON",
         "3"},
        {"other letter case", "[general]\r\nIcon=4\r\n", "GENERAL", "ICON", "4"},
        {"blanks inside brackets", "[  GENERAL ]\r\nICON=5\r\n", "GENERAL", "ICON", "5"},
        {"empty value is a value", "[GENERAL]\r\nEXEC_PATH=\r\n", "GENERAL", "EXEC_PATH", ""},
        {"first = splits", "[GENERAL]\r\nEXEC_PATH=a=b =c\r\n", "GENERAL", "EXEC_PATH", "a=b =c"},
        {"inner blanks kept", "[GENERAL]\r\nP = C:\\My Pics\\a b.jpg \r\n", "GENERAL", "P",
         "C:\\My Pics\\a b.jpg"},
        {"comment", "[GENERAL]\r\n;ICON=6\r\n", "GENERAL", "ICON", std::nullopt},
        {"indented comment", "[GENERAL]\r\n   ;ICON=6\r\n", "GENERAL", "ICON", std::nullopt},
        {"key before first section", "ICON=7\r\n[GENERAL]\r\n", "GENERAL", "ICON", std::nullopt},
        {"line without =", "[GENERAL]\r\nICON\r\n", "GENERAL", "ICON", std::nullopt},
        {"key of another section", "[OTHER]\r\nICON=8\r\n[GENERAL]\r\n", "GENERAL", "ICON",
         std::nullopt},
        {"no section", "", "GENERAL", "ICON", std::nullopt},
        {"last of two keys", "[GENERAL]\r\nICON=1\r\nicon=2\r\n", "GENERAL", "ICON", "2"},
        {"last of two sections", "[GENERAL]\r\nICON=1\r\n[general]\r\nX=1\r\n", "GENERAL", "ICON",
         std::nullopt},
        {"last of two sections has it", "[GENERAL]\r\nICON=1\r\n[General]\r\nICON=9\r\n", "GENERAL",
         "ICON", "9"},
        {"zero byte ends the text", "[GENERAL]\r\nICON=1\r\n\0X=2\r\n"s, "GENERAL",
         "X", std::nullopt},
        {"text before zero byte", "[GENERAL]\r\nICON=1\0\r\n"s, "GENERAL", "ICON",
         "1"},
        {"bracket line with = is a section", "[GENERAL]\r\n[A=B]\r\nICON=1\r\n", "GENERAL", "ICON",
         std::nullopt},
        {"half bracket is a line", "[GENERAL]\r\n[ICON=1\r\n", "GENERAL", "[ICON", "1"},
    };
    for (const Case& c : cases) {
        Put("t.ini", c.file);
        MemIniFile ini("t.ini");
        // "<default>" marks a missing key, so an empty value ("EXEC_PATH=") can be told apart from
        // an absent one.
        std::string got = ini.ReadString(c.section, c.key, "<default>");
        EXPECT_EQ(got, c.expected.value_or("<default>")) << c.what;
    }
}

TEST_F(IniFileTest, TypedReadsAndWrites) {
    Put("t.ini",
        "[GENERAL]\r\nB2=2\r\nBYES=yes\r\nBNEG=-1\r\nI=0x10\r\nBAD=12a\r\nEMPTY=\r\n");
    MemIniFile ini("t.ini");
    // ReadBool converts through the integer rules: any nonzero number, including 2 and -1, reads
    // as true. Text that does not convert yields the default.
    EXPECT_TRUE(ini.ReadBool("GENERAL", "B2", false));
    EXPECT_FALSE(ini.ReadBool("GENERAL", "BYES", false));
    EXPECT_TRUE(ini.ReadBool("GENERAL", "BYES", true));  // does not convert: the default
    EXPECT_TRUE(ini.ReadBool("GENERAL", "BNEG", false));
    EXPECT_TRUE(ini.ReadBool("GENERAL", "MISSING", true));
    // "0x10" reads as 16. An empty value fails to convert, just like "12a", so both of those reads
    // return the default.
    EXPECT_EQ(ini.ReadInteger("GENERAL", "I", 0), 16);
    EXPECT_EQ(ini.ReadInteger("GENERAL", "BAD", 8080), 8080);
    EXPECT_EQ(ini.ReadInteger("GENERAL", "EMPTY", 8080), 8080);
    EXPECT_EQ(ini.ReadInteger("NOWHERE", "I", 3), 3);
    // Read values are trimmed; a blank only stays in a value written in memory.
    ini.WriteString("GENERAL", "SPACED", "12 ");
    // The trailing blank kept in memory makes the integer conversion fail, so the default comes
    // back.
    EXPECT_EQ(ini.ReadInteger("GENERAL", "SPACED", 8080), 8080);
    EXPECT_EQ(ini.ReadString("GENERAL", "SPACED", ""), "12 ");

    ini.WriteBool("GENERAL", "B2", true);
    ini.WriteBool("GENERAL", "BYES", false);
    ini.WriteInteger("GENERAL", "I", -5);
    ini.WriteInteger("GENERAL", "BAD", INT32_MIN);
    // Booleans are written as 1 and 0. Replaced keys stay where they were, the new key SPACED is
    // appended to its section, and every section ends with an empty line.
    EXPECT_EQ(ini.Serialize(),
              "[GENERAL]\r\nB2=1\r\nBYES=0\r\nBNEG=-1\r\nI=-5\r\nBAD=-2147483648\r\nEMPTY=\r\n"
              "SPACED=12 \r\n\r\n");
    ini.UpdateFile();
    MemIniFile again("t.ini");
    // The round trip through the file keeps INT32_MIN exactly.
    EXPECT_EQ(again.ReadInteger("GENERAL", "BAD", 0), INT32_MIN);
    EXPECT_FALSE(again.ReadBool("GENERAL", "BYES", true));
}

TEST_F(IniFileTest, FlushOutput) {
    struct Write {
        std::string section, key, value;
    };
    struct Case {
        const char* what;
        std::string file;
        std::vector<Write> writes;
        std::string expected;
    };
    // In the last case each line break in the value becomes one blank: "\r\n" gives two blanks and
    // "\n" gives one, so the value cannot start a new section or key on its own line.
    const std::vector<Case> cases = {
        {"nothing in, nothing out", "", {}, ""},
        {"comments, empty lines and lines before the first section dropped; unknown kept",
         "; note\r\nstray=1\r\n\r\n[GENERAL]\r\n  ICON = 1 \r\n\r\n;x\r\n loose line \r\n[OTHER]\r\nK=V\n",
         {},
         "[GENERAL]\r\nICON=1\r\nloose line\r\n\r\n[OTHER]\r\nK=V\r\n\r\n"},
        {"replace in place", "[GENERAL]\r\nA=1\r\nICON=1\r\nB=2\r\n", {{"GENERAL", "ICON", "0"}},
         "[GENERAL]\r\nA=1\r\nICON=0\r\nB=2\r\n\r\n"},
        {"writer's letter case", "[general]\r\nicon=1\r\n", {{"GENERAL", "ICON", "2"}},
         "[general]\r\nICON=2\r\n\r\n"},
        {"last duplicate replaced, earlier one kept", "[GENERAL]\r\nICON=1\r\nICON=2\r\n",
         {{"GENERAL", "ICON", "7"}}, "[GENERAL]\r\nICON=1\r\nICON=7\r\n\r\n"},
        {"new key last in its section", "[GENERAL]\r\nA=1\r\nloose\r\n[OTHER]\r\nB=2\r\n",
         {{"GENERAL", "C", "3"}}, "[GENERAL]\r\nA=1\r\nloose\r\nC=3\r\n\r\n[OTHER]\r\nB=2\r\n\r\n"},
        {"new section after the last", "[OTHER]\r\nB=2\r\n", {{"GENERAL", "ICON", "0"}},
         "[OTHER]\r\nB=2\r\n\r\n[GENERAL]\r\nICON=0\r\n\r\n"},
        {"duplicate section: writes go to the last",
         "[GENERAL]\r\nA=1\r\n[general]\r\nB=2\r\n", {{"GENERAL", "A", "9"}},
         "[GENERAL]\r\nA=1\r\n\r\n[general]\r\nB=2\r\nA=9\r\n\r\n"},
        {"a zero byte ends the text: what follows it is not written back",
         "[GENERAL]\r\nICON=1\r\n\0X=2\r\n[OTHER]\r\nK=V\r\n"s, {{"GENERAL", "A", "1"}},
         "[GENERAL]\r\nICON=1\r\nA=1\r\n\r\n"},
        {"line breaks in a value stay on its line", "",
         {{"GENERAL", "EXEC_PATH", "a\r\n[X]\nICON=5"}},
         "[GENERAL]\r\nEXEC_PATH=a  [X] ICON=5\r\n\r\n"},
    };
    for (const Case& c : cases) {
        // Removing first and skipping Put for an empty file string lets "nothing in, nothing out"
        // start without any file; removing a missing file is not an error.
        fs::remove("t.ini");
        if (!c.file.empty()) Put("t.ini", c.file);
        MemIniFile ini("t.ini");
        for (const Write& w : c.writes) ini.WriteString(w.section, w.key, w.value);
        EXPECT_EQ(ini.Serialize(), c.expected) << c.what;
        ini.UpdateFile();
        // The file on disk must match Serialize byte for byte.
        EXPECT_EQ(Get("t.ini"), c.expected) << c.what;
    }
}

TEST_F(IniFileTest, WritesAreOnlyInMemoryUntilFlushed) {
    Put("t.ini", "[GENERAL]\r\nICON=1\r\n");
    {
        MemIniFile ini("t.ini");
        ini.WriteInteger("GENERAL", "ICON", 2);
        EXPECT_EQ(ini.ReadInteger("GENERAL", "ICON", 0), 2);
    }
    EXPECT_EQ(Get("t.ini"), "[GENERAL]\r\nICON=1\r\n");
    // The first flush creates a missing file.
    MemIniFile fresh("new.ini");
    fresh.WriteBool("GENERAL", "NO_DEL_WWW_DLG", true);
    fresh.UpdateFile();
    EXPECT_EQ(Get("new.ini"), "[GENERAL]\r\nNO_DEL_WWW_DLG=1\r\n\r\n");
}

TEST_F(IniFileTest, FileThatCannotBeReadRaises) {
    // A folder named t.ini exists but cannot be read as a file, so the constructor throws.
    fs::create_directory("t.ini");
    EXPECT_THROW(MemIniFile("t.ini"), Error);
}

// A flush that fails part-way (here: the file size limit, as on a full disk)
// raises and leaves the old file whole, with no stray temporary file.
TEST_F(IniFileTest, FailedFlushLeavesOldFileWhole) {
    const std::string old = "[GENERAL]\r\nICON=1\r\nEXEC_PATH=C:\\old.exe\r\n\r\n";
    Put("TORVANE.ini", old);
    MemIniFile ini("TORVANE.ini");
    // The 64 KiB value makes the new text far larger than the 4096-byte limit set below.
    ini.WriteString("GENERAL", "EXEC_PATH", std::string(64 * 1024, 'x'));

    bool threw = false;
    {
        // The limit applies only inside this block and is lifted before the checks read the file.
        torvane::test::FileSizeLimit limit(4096);
        try {
            ini.UpdateFile();
        } catch (const Error&) {
            threw = true;
        }
    }

    EXPECT_TRUE(threw);
    EXPECT_EQ(Get("TORVANE.ini"), old);
    std::vector<std::string> names;
    // Listing the folder shows that no temporary file was left beside TORVANE.ini.
    for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"TORVANE.ini"});
}

TEST_F(IniFileTest, ReadOnlyFolderFlushFails) {
    // The test is skipped for root, because root can write into the folder anyway and the flush
    // would succeed.
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    const std::string old = "[GENERAL]\r\nICON=1\r\n\r\n";
    Put("TORVANE.ini", old);
    MemIniFile ini("TORVANE.ini");
    ini.WriteInteger("GENERAL", "ICON", 2);
    fs::permissions(".", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(ini.UpdateFile(), Error);
    // Write permission is given back before the old text is checked.
    fs::permissions(".", fs::perms::owner_all);
    EXPECT_EQ(Get("TORVANE.ini"), old);
}

// Many keys and one huge line: the reader is linear, so this stays quick.
TEST_F(IniFileTest, LargeFilesReadWhole) {
    // The file has 100000 keys in GENERAL, then one 10 MiB line without "=" in OTHER, then a small
    // LAST section.
    std::string many = "[GENERAL]\r\n";
    for (int i = 0; i < 100000; ++i) many += "K" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
    many += "[OTHER]\r\n" + std::string(10 * 1024 * 1024, 'A') + "\r\n[LAST]\r\nX=1\r\n";
    Put("t.ini", many);
    MemIniFile ini("t.ini");
    EXPECT_EQ(ini.ReadInteger("GENERAL", "K99999", -1), 99999);
    // "k0" finds K0 because key names match regardless of case.
    EXPECT_EQ(ini.ReadInteger("GENERAL", "k0", -1), 0);
    EXPECT_EQ(ini.ReadInteger("LAST", "X", 0), 1);
    ini.WriteInteger("GENERAL", "NEW", 1);
    // The input already uses CR LF and drops no lines, so Serialize adds only an empty line after
    // each of the three sections (3 × 2 bytes) plus the new "NEW=1\r\n" line.
    EXPECT_EQ(ini.Serialize().size(), many.size() + 3 * 2 + std::string("NEW=1\r\n").size());
}

} // namespace

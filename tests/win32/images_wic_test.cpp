// Images for the PSP through the Windows Imaging Component, in the converter
// program torvane-images.exe: what comes back for each kind of file, read
// from the bytes it wrote; a picture announcing more pixels than is safe,
// refused across the process boundary; a stop.
#include "platform/images.h"
#include "support/paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

namespace torvane::platform::images {
namespace {

// Reads a whole fixture file in binary mode; a file that cannot be opened yields an empty string,
// since the failed stream gives no characters.
std::string Fixture(const std::string& name)
{
    std::ifstream in(test::FixturesDir() + "/images/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads four bytes at `at` as one big-endian number, with the first byte highest; each byte goes
// through unsigned char first so that bytes of 0x80 and above do not sign-extend.
std::uint32_t Big32(const std::string& b, std::size_t at)
{
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
           static_cast<unsigned char>(b[at + 3]);
}

// The shape an encoded image claims for itself; the defaulted == compares kind, width and height
// together, so one EXPECT_EQ checks all three.
struct Shape {
    std::string kind;  // "JPEG", "PNG" or "?"
    int width = 0;
    int height = 0;
    bool operator==(const Shape&) const = default;
};

// What the encoded bytes say of themselves.
Shape ShapeOf(const std::string& b)
{
    // After the 8-byte signature come a 4-byte chunk length and a 4-byte chunk type, so the width
    // sits at byte 16 and the height at byte 20.
    if (b.size() > 24 && b.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0)
        return {"PNG", static_cast<int>(Big32(b, 16)), static_cast<int>(Big32(b, 20))};
    if (b.size() > 4 && b.compare(0, 2, "\xFF\xD8") == 0) {
        // Walks the JPEG segments one by one; `at + 9 < b.size()` keeps every byte up to at+8
        // readable, and a byte that is not 0xFF ends the walk.
        for (std::size_t at = 2; at + 9 < b.size();) {
            if (static_cast<unsigned char>(b[at]) != 0xFF) break;
            const unsigned marker = static_cast<unsigned char>(b[at + 1]);
            const std::size_t length = (static_cast<unsigned char>(b[at + 2]) << 8) | static_cast<unsigned char>(b[at + 3]);
            // Height sits at at+5..6 and width at at+7..8, so they are returned in swapped order;
            // a progressive result is named differently and never equals an expected "JPEG" shape.
            if (marker >= 0xC0 && marker <= 0xC2)  // baseline, extended, progressive
                return {marker == 0xC2 ? "progressive JPEG" : "JPEG",
                        (static_cast<unsigned char>(b[at + 7]) << 8) | static_cast<unsigned char>(b[at + 8]),
                        (static_cast<unsigned char>(b[at + 5]) << 8) | static_cast<unsigned char>(b[at + 6])};
            // The segment length counts its own two bytes but not the two marker bytes, hence the
            // extra 2.
            at += 2 + length;
        }
    }
    // Anything unrecognised, including a truncated header, comes back as "?" with zero size.
    return {"?", 0, 0};
}

// Writes the low `bytes` bytes of v, least significant first; for example, Le(8, 4) gives 08 00 00
// 00, which is the order that a TIFF starting with "II" expects.
std::string Le(std::uint32_t v, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// A TIFF whose header announces width x height grey pixels in one strip,
// with no data: a few hundred bytes that would take gigabytes to decode.
std::string TiffAnnouncing(std::uint32_t width, std::uint32_t height)
{
    const std::pair<int, std::uint32_t> entries[] = {
        {256, width}, {257, height}, {258, 8}, {259, 1}, {262, 1}, {273, 200}, {277, 1}, {278, height},
        {279, width * height}};
    // The 8-byte header points at the entry table right after it at offset 8, and the table starts
    // with a 2-byte entry count.
    std::string tiff = std::string("II*\0", 4) + Le(8, 4) + Le(std::size(entries), 2);
    for (const auto& [tag, value] : entries) tiff += Le(tag, 2) + Le(4, 2) + Le(1, 4) + Le(value, 4);  // LONG
    tiff += Le(0, 4);
    // Nine 12-byte entries end at byte 122; the zero padding to 264 bytes makes the announced
    // strip offset of 200 fall inside the file.
    tiff.resize(264, '\0');
    return tiff;
}

TEST(WicImages, EachFileComesBackAsThePspShowsIt)
{
    ASSERT_TRUE(Available()) << "no torvane-images.exe";
    struct Case {
        std::string name;
        std::string bytes;
        std::optional<Format> same;
        std::optional<Shape> expected;  // nullopt: left alone
    };
    const std::string wide = Fixture("wide.jpg");
    const Case cases[] = {
        {"JPEG 800 wide, scaled", wide, Format::Jpeg, Shape{"JPEG", 480, 180}},
        {"JPEG 800 wide, converted", wide, std::nullopt, Shape{"JPEG", 480, 180}},
        {"JPEG 300 wide needs nothing", Fixture("narrow.jpg"), Format::Jpeg, std::nullopt},
        {"transparent PNG stays PNG", Fixture("clear.png"), std::nullopt, Shape{"PNG", 480, 120}},
        {"no image", std::string(3000, 'x'), std::nullopt, std::nullopt},
        {"GIF is not converted", "GIF89a" + std::string(100, '\0'), std::nullopt, std::nullopt},
        {"half a JPEG header", wide.substr(0, 20), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome got = Reencode(c.bytes, 480, c.same);
        // Every case, even the ones whose image is left alone, must end without a refusal and
        // without a stop.
        EXPECT_EQ(got.refusal, "");
        EXPECT_FALSE(got.stopped);
        if (!c.expected) {
            EXPECT_FALSE(got.picture);
            continue;
        }
        ASSERT_TRUE(got.picture);
        EXPECT_EQ(ShapeOf(got.picture->bytes), *c.expected);
        EXPECT_EQ(got.picture->format, c.expected->kind == "PNG" ? Format::Png : Format::Jpeg);
        EXPECT_EQ(got.picture->width, c.expected->width);
        EXPECT_EQ(got.picture->height, c.expected->height);
    }
}

TEST(WicImages, APictureAnnouncingTooManyPixelsIsRefused)
{
    // 30000 x 30000 announces 900,000,000 one-byte pixels, which still fits the uint32 strip byte
    // count.
    const Outcome got = Reencode(TiffAnnouncing(30000, 30000), 480, std::nullopt);
    EXPECT_FALSE(got.picture);
    EXPECT_EQ(got.refusal, "its 30000 x 30000 pixels of 1 bands at 8 bits are more than is safe to decode");
}

TEST(WicImages, AStopEndsTheConversion)
{
    // The callback returning false at once asks for a stop before any picture is produced.
    const Outcome got = Reencode(Fixture("wide.jpg"), 480, std::nullopt, Limits{}, [] { return false; });
    EXPECT_TRUE(got.stopped);
    EXPECT_FALSE(got.picture);
}

} // namespace
} // namespace torvane::platform::images

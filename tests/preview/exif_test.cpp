#include "preview/exif.h"

#include "fixtures.h"

#include <gtest/gtest.h>

namespace kv::preview {
namespace {

using test::ReadFixture;
using test::Span;

TEST(Exif, ReadsACameraBlockInEitherByteOrder) {
    for (const char* file : {"photo-le.jpg", "photo-be.jpg", "photo-xmp-first.jpg"}) {
        TExif x;
        x.ReadFromStream(Span(ReadFixture(file)));
        SCOPED_TRACE(file);
        EXPECT_TRUE(x.HasExif);
        EXPECT_EQ(x.BigEndian, std::string(file) == "photo-be.jpg");
        EXPECT_EQ(x.ImageDescription, "Harbour at dusk");
        EXPECT_EQ(x.Make, "Kvx"); // count 4: read from the entry itself
        EXPECT_EQ(x.Model, "Field Camera 7");
        EXPECT_EQ(x.OrientationCode, 6);
        EXPECT_EQ(x.Orientation, "Rotated 90 right");
        EXPECT_EQ(x.XResolution, 72);
        EXPECT_EQ(x.Software, "kelvaro-fixtures");
        EXPECT_EQ(x.DateTime, "2024:05:17 18:42:07");
        EXPECT_EQ(x.DateTimeTaken, "2024:05:17 18:42:06");
        EXPECT_EQ(x.ExposureTime, "10/2000 seconds");
        EXPECT_EQ(x.FNumber, "2.8");
        EXPECT_EQ(x.Aperture, "4.0");
        EXPECT_EQ(x.ShutterSpeed, "1/256 seconds");
        EXPECT_EQ(x.ExposureProgram, "Landscape Mode");
        EXPECT_EQ(x.MeteringMode, "Pattern");
        EXPECT_EQ(x.LightSource, "Daylight");
        EXPECT_EQ(x.Flash, "Flash (Auto)");
        EXPECT_EQ(x.ExifImageWidth, 640);
        EXPECT_EQ(x.ExifImageHeight, 480);
        // Big-endian SHORT values keep their low byte only: 400 reads as 144.
        EXPECT_EQ(x.ISOSpeed, x.BigEndian ? 144 : 400);
    }
}

// A JPEG with one APP1 "Exif" segment around a TIFF block built here.
class Block {
  public:
    explicit Block(bool bigEndian) : be_(bigEndian) {
        Raw(be_ ? "MM" : "II");
        U16(42);
        U32(8);
    }
    void Raw(std::string_view s) { tiff_.insert(tiff_.end(), s.begin(), s.end()); }
    void U16(std::uint32_t v) { Put(v, 2); }
    void U32(std::uint32_t v) { Put(v, 4); }
    void Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        U16(tag), U16(type), U32(count), U32(value);
    }
    // A SHORT entry: the value in the first two bytes of the field.
    void Short(std::uint16_t tag, std::uint16_t v) { U16(tag), U16(3), U32(1), U16(v), U16(0); }
    std::size_t Size() const { return tiff_.size(); }
    std::vector<std::uint8_t> Jpeg() const {
        std::vector<std::uint8_t> j = {0xFF, 0xD8, 0xFF, 0xE1};
        const std::size_t len = tiff_.size() + 8;
        j.push_back(static_cast<std::uint8_t>(len >> 8));
        j.push_back(static_cast<std::uint8_t>(len));
        for (char c : std::string_view("Exif\0\0", 6))
            j.push_back(static_cast<std::uint8_t>(c));
        j.insert(j.end(), tiff_.begin(), tiff_.end());
        j.push_back(0xFF), j.push_back(0xD9);
        return j;
    }

  private:
    void Put(std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            tiff_.push_back(static_cast<std::uint8_t>(be_ ? v >> (8 * (n - 1 - i)) : v >> (8 * i)));
    }
    bool be_;
    std::vector<std::uint8_t> tiff_;
};

TExif Read(const Block& b) {
    TExif x;
    x.ReadFromStream(Span(b.Jpeg()));
    return x;
}

TEST(Exif, RationalsFollowTheirTextRules) {
    const struct {
        std::uint16_t tag;
        std::uint32_t num, den;
        std::string text;
    } cases[] = {
        {0x829D, 28, 10, "2.8"},
        {0x829D, 40, 10, "4.0"},
        {0x829D, 285, 100, "2.85"},
        {0x829D, 0, 0, ""},
        {0x829A, 10, 2000, "10/2000 seconds"},
        {0x829A, 5, 1000000, "0 seconds"},
        {0x9201, 0, 0, "1/1 seconds"},
        {0x9201, 8, 1, "1/256 seconds"},
        {0x9201, 70000, 1, "1 seconds"},
        {0x9201, 1000, 1, ""}, // 2^1000 is no whole number
    };
    for (const auto& c : cases) {
        Block b(false);
        const std::uint32_t sub = 8 + 2 + 12 + 4;
        b.U16(1);
        b.Entry(0x8769, 4, 1, sub);
        b.U32(0);
        b.U16(1);
        b.Entry(c.tag, 5, 1, sub + 2 + 12 + 4);
        b.U32(0);
        b.U32(c.num);
        b.U32(c.den);
        const TExif x = Read(b);
        const std::string got = c.tag == 0x829D   ? x.FNumber
                                : c.tag == 0x829A ? x.ExposureTime
                                                  : x.ShutterSpeed;
        EXPECT_EQ(got, c.text) << std::hex << c.tag << std::dec << " " << c.num << "/" << c.den;
    }
}

TEST(Exif, CodeTablesAndTheirUnknowns) {
    EXPECT_STREQ(OrientationText(9), "Unknown");
    EXPECT_STREQ(ExposureProgramText(0), "Unknown");
    EXPECT_STREQ(ExposureProgramText(8), "Landscape Mode");
    EXPECT_STREQ(MeteringModeText(255), "Unknown");
    EXPECT_STREQ(MeteringModeText(7), "Other");
    EXPECT_STREQ(LightSourceText(255), "Other");
    EXPECT_STREQ(LightSourceText(4), "Unknown");
    EXPECT_STREQ(FlashText(0), "No Flash");
    EXPECT_STREQ(FlashText(2), "No Flash");
    EXPECT_STREQ(FlashText(7), "Flash Strobe");
}

TEST(Exif, AnIfd0CountOfZeroMeansAHundredEntries) {
    Block b(true);
    b.U16(0);
    b.Short(0x0112, 3);
    b.Entry(0x010F, 2, 3, 0);
    b.Raw(std::string(12, '\0')); // tag 0 ends the directory
    b.Short(0x0112, 8);
    const TExif x = Read(b);
    EXPECT_EQ(x.Orientation, "Rotated 180");
    EXPECT_EQ(x.Make, ""); // two zero bytes in the field
}

TEST(Exif, TagsOfTheOtherDirectoryAreIgnored) {
    Block b(false);
    b.U16(2);
    b.Short(0x9209, 1); // a sub-directory tag in IFD0
    b.Entry(0x8769, 4, 1, 8 + 2 + 24 + 4);
    b.U32(0);
    b.U16(1);
    b.Short(0x0112, 3); // an IFD0 tag in the sub-directory
    b.U32(0);
    const TExif x = Read(b);
    EXPECT_EQ(x.Flash, "");
    EXPECT_EQ(x.Orientation, "");
}

TEST(Exif, OffsetsOutsideTheDataLeaveFieldsEmpty) {
    Block b(false);
    b.U16(65535); // far more entries than the data holds
    b.Entry(0x010E, 2, 0xFFFFFFFF, 0xFFFFFFF0);
    b.Entry(0x0132, 2, 20, 4000);
    b.Entry(0x011A, 5, 1, 0x7FFFFFFF);
    b.Entry(0x010F, 2, 100, 8 + 2 + 5 * 12); // runs off the end: what there is is read
    b.Entry(0x8769, 4, 1, 0xFFFFFF00);
    b.Raw("Maker");
    const TExif x = Read(b);
    EXPECT_TRUE(x.HasExif);
    EXPECT_EQ(x.ImageDescription, "");
    EXPECT_EQ(x.DateTime, "");
    EXPECT_EQ(x.XResolution, 0);
    EXPECT_EQ(x.ExifOffset, 0xFFFFFF00u);
    EXPECT_EQ(x.Make.substr(0, 5), "Maker"); // then the JPEG's end marker, trimmed of nothing printable
}

TEST(Exif, NoBlockAndBrokenWalks) {
    const std::vector<std::uint8_t> cases[] = {
        {},
        {0xFF, 0xD8},
        {0xFF, 0xD8, 0x00, 0xE1},                                 // no marker where one should be
        {0xFF, 0xD8, 0xFF, 0xE1, 0x00},                           // cut inside the length
        {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f'}, // cut inside the identifier
    };
    for (const auto& c : cases) {
        TExif x;
        x.Make = "stale";
        x.ReadFromStream(Span(c));
        EXPECT_FALSE(x.HasExif);
        EXPECT_EQ(x.Make, "");
    }
    TExif x;
    x.ReadFromStream(Span(ReadFixture("plain.jpg")));
    EXPECT_FALSE(x.HasExif);
}

} // namespace
} // namespace kv::preview

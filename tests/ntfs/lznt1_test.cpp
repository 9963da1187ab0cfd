// LZNT1 decoding: real units written by ntfs-3g, the offset/length split at every width, chunk
// placement, and damaged streams that must stop cleanly without leaving their buffers.
#include "ntfs/lznt1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace kv::ntfs {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kUnit = 65536;

Bytes ReadFixture(const std::string& name) {
    std::ifstream f(std::string(KV_TEST_DATA) + "/lznt1/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// The file the fixtures hold, made as tests/data/lznt1/make-fixtures.sh makes it.
Bytes PlainText() {
    std::string text;
    for (int i = 0; text.size() < 70000; ++i) {
        char line[96];
        std::snprintf(line, sizeof line,
                      "Kelvaro LZNT1 fixture line %05d: the quick brown fox jumps over the lazy dog.\n", i);
        text += line;
    }
    Bytes data(text.begin(), text.begin() + 70000);
    std::uint32_t x = 0x2545F491;
    for (std::size_t p = 20480; p < 24576; ++p) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[p] = static_cast<std::uint8_t>(x);
    }
    return data;
}

Bytes Str(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A chunk: its header (size - 1, signature 3, bit 15 when compressed) and body as given.
Bytes Chunk(bool compressed, const Bytes& body) {
    EXPECT_TRUE(!body.empty() && body.size() <= 4096) << "no header can state a body of " << body.size();
    const unsigned header = (compressed ? 0xB000u : 0x3000u) | static_cast<unsigned>(body.size() - 1);
    return Cat({{static_cast<std::uint8_t>(header), static_cast<std::uint8_t>(header >> 8)}, body});
}
Bytes Packed(const Bytes& body) {
    return Chunk(true, body);
}
Bytes Stored(const Bytes& body) {
    return Chunk(false, body);
}

// Everything after what was produced must still be the zeros the buffer came with.
void ExpectUntouchedPastProduced(const Bytes& out, std::size_t produced) {
    ASSERT_LE(produced, out.size());
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(produced), out.end(),
                            [](std::uint8_t b) { return b == 0; }));
}

TEST(Lznt1Test, RealUnitWithAStoredChunkGivesBackTheFile) {
    const Bytes in = ReadFixture("text.unit0.lznt1");
    ASSERT_EQ(in.size(), 3 * 4096u);
    const Bytes plain = PlainText();
    Bytes out(kUnit);

    const Lznt1Result r = DecompressLznt1(in, out);

    EXPECT_TRUE(r.Ok);
    EXPECT_EQ(r.Produced, kUnit);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin()));
}

TEST(Lznt1Test, RealLastUnitEndsMidChunkAndLeavesTheRestZero) {
    const Bytes in = ReadFixture("text.unit1.lznt1");
    ASSERT_EQ(in.size(), 4096u);
    const Bytes plain = PlainText();
    Bytes out(kUnit);

    const Lznt1Result r = DecompressLznt1(in, out);

    EXPECT_TRUE(r.Ok);
    EXPECT_EQ(r.Produced, plain.size() - kUnit);
    EXPECT_TRUE(std::equal(plain.begin() + kUnit, plain.end(), out.begin()));
    ExpectUntouchedPastProduced(out, r.Produced);
}

TEST(Lznt1Test, RealUnitIntoAShortBufferStopsAtItsEnd) {
    const Bytes in = ReadFixture("text.unit0.lznt1");
    const Bytes plain = PlainText();
    Bytes out(10000); // ends inside the third chunk

    const Lznt1Result r = DecompressLznt1(in, out);

    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Produced, out.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin()));
}

// The worked example of the public LZNT1 description: one chunk of literals and references,
// several of which overlap what they copy.
TEST(Lznt1Test, PublishedExampleDecodes) {
    const Bytes in = {0x38, 0xb0, 0x88, 0x46, 0x23, 0x20, 0x00, 0x20, 0x47, 0x20, 0x41, 0x00,
                      0x10, 0xa2, 0x47, 0x01, 0xa0, 0x45, 0x20, 0x44, 0x00, 0x08, 0x45, 0x01,
                      0x50, 0x79, 0x00, 0xc0, 0x45, 0x20, 0x05, 0x24, 0x13, 0x88, 0x05, 0xb4,
                      0x02, 0x4a, 0x44, 0xef, 0x03, 0x58, 0x02, 0x8c, 0x09, 0x16, 0x01, 0x48,
                      0x45, 0x00, 0xbe, 0x00, 0x9e, 0x00, 0x04, 0x01, 0x18, 0x90, 0x00};
    const std::string text =
        "F# F# G A A G F# E D D E F# F# E E F# F# G A A G F# E D D E F# E D D E E F# D E F# G "
        "F# D E F# G F# E D E A F# F# G A A G F# E D D E F# E D D";
    Bytes expect = Str(text);
    expect.push_back(0);
    Bytes out(kUnit);

    const Lznt1Result r = DecompressLznt1(in, out);

    EXPECT_TRUE(r.Ok);
    ASSERT_EQ(r.Produced, 142u);
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), out.begin()));
}

// A reference's offset field widens as the chunk fills. Each row puts one token after `pos`
// distinct literal bytes, with every bit of both fields in use: a wrong split reads another
// offset and length.
TEST(Lznt1Test, OffsetAndLengthSplitAtEachWidth) {
    struct Row {
        std::size_t Pos;
        std::uint16_t Token;
        std::size_t Offset;
        std::size_t Length;
    };
    const Row rows[] = {
        {1, 0x0801, 1, 2052},     // 4 offset / 12 length bits
        {16, 0xF801, 16, 2052},   // 4 / 12
        {17, 0x8401, 17, 1028},   // 5 / 11
        {32, 0xFC01, 32, 1028},   // 5 / 11
        {33, 0x8201, 33, 516},    // 6 / 10
        {64, 0xFE01, 64, 516},    // 6 / 10
        {65, 0x8101, 65, 260},    // 7 / 9
        {128, 0xFF01, 128, 260},  // 7 / 9
        {129, 0x8081, 129, 132},  // 8 / 8
        {256, 0xFF81, 256, 132},  // 8 / 8
        {257, 0x8041, 257, 68},   // 9 / 7
        {512, 0xFFC1, 512, 68},   // 9 / 7
        {513, 0x8021, 513, 36},   // 10 / 6
        {1024, 0xFFE1, 1024, 36}, // 10 / 6
        {1025, 0x8011, 1025, 20}, // 11 / 5
        {2048, 0xFFF1, 2048, 20}, // 11 / 5
        {2049, 0x8009, 2049, 12}, // 12 / 4
    };
    std::mt19937 rng(7);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Pos);
        Bytes expect(row.Pos);
        for (std::uint8_t& b : expect)
            b = static_cast<std::uint8_t>(rng());
        Bytes body;
        std::size_t flags = 0;
        for (std::size_t i = 0; i <= row.Pos; ++i) { // item Pos is the reference
            if (i % 8 == 0) {
                flags = body.size();
                body.push_back(0x00);
            }
            if (i < row.Pos) {
                body.push_back(expect[i]);
                continue;
            }
            body[flags] |= static_cast<std::uint8_t>(1u << (i % 8));
            body.push_back(static_cast<std::uint8_t>(row.Token));
            body.push_back(static_cast<std::uint8_t>(row.Token >> 8));
        }
        for (std::size_t i = 0; i < row.Length; ++i)
            expect.push_back(expect[expect.size() - row.Offset]);
        Bytes out(kUnit);

        const Lznt1Result r = DecompressLznt1(Packed(body), out);

        EXPECT_TRUE(r.Ok);
        ASSERT_EQ(r.Produced, expect.size());
        EXPECT_TRUE(std::equal(expect.begin(), expect.end(), out.begin()));
    }
}

// One literal and a reference of offset 1 and length 4095 per chunk: 16 chunks fill a unit.
TEST(Lznt1Test, SixteenFullChunksFillTheUnitExactly) {
    Bytes in;
    for (int i = 0; i < 16; ++i) {
        in = Cat({in, Packed({0x02, static_cast<std::uint8_t>('A' + i), 0xFC, 0x0F})});
    }
    Bytes out(kUnit);

    const Lznt1Result r = DecompressLznt1(in, out);

    EXPECT_TRUE(r.Ok);
    EXPECT_EQ(r.Produced, kUnit);
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(std::count(out.begin() + i * 4096, out.begin() + (i + 1) * 4096, 'A' + i), 4096) << i;
    }
    // One byte short: the last chunk is cut, and nothing is written past the buffer.
    Bytes shorter(kUnit - 1);
    const Lznt1Result cut = DecompressLznt1(in, shorter);
    EXPECT_FALSE(cut.Ok);
    EXPECT_EQ(cut.Produced, kUnit - 1);
}

// Every chunk but the last stands for 4096 bytes of the unit, so a chunk after a short one starts
// on the next 4096 boundary; the gap keeps what the buffer held.
TEST(Lznt1Test, ChunkAfterAShortChunkStartsOnTheNextBoundary) {
    const Bytes in =
        Cat({Packed({0x02, 'a', 0x60, 0x00}), Stored(Str("xyz")), Packed({0x00, 'e', 'n', 'd'})});
    Bytes out(kUnit, 0xEE);

    const Lznt1Result r = DecompressLznt1(in, out);

    EXPECT_TRUE(r.Ok);
    EXPECT_EQ(r.Produced, 8192u + 3);
    EXPECT_EQ(std::count(out.begin(), out.begin() + 100, 'a'), 100);
    EXPECT_EQ(std::count(out.begin() + 100, out.begin() + 4096, 0xEE), 3996);
    EXPECT_EQ(std::string(out.begin() + 4096, out.begin() + 4099), "xyz");
    EXPECT_EQ(std::count(out.begin() + 4099, out.begin() + 8192, 0xEE), 4093);
    EXPECT_EQ(std::string(out.begin() + 8192, out.begin() + 8195), "end");
}

struct Case {
    const char* Name;
    Bytes In;
    std::size_t OutSize;
    bool Ok;
    std::size_t Produced;
    Bytes Expect; // the start of the output
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.Name;
}

const Bytes kFullStored = Stored(Bytes(4096, 'u'));

const Case kCases[] = {
    {"empty input", {}, 16, true, 0, {}},
    {"end marker only", {0x00, 0x00}, 16, true, 0, {}},
    {"stored chunk", Stored(Str("hello")), 16, true, 5, Str("hello")},
    {"nothing after the end marker is read", Cat({Stored(Str("hello")), {0, 0}, Stored(Str("world"))}), kUnit,
     true, 5, Str("hello")},
    {"half an end marker at the input end", Cat({Stored(Str("hello")), {0x00}}), 16, true, 5, Str("hello")},
    {"offset 1 repeats one byte", Packed({0x02, 'x', 0x07, 0x00}), 16, true, 11, Str("xxxxxxxxxxx")},
    {"offset 2 repeats a pair", Packed({0x04, 'a', 'b', 0x03, 0x10}), 16, true, 8, Str("abababab")},
    // Damaged streams: each keeps what it decoded before the damage.
    {"half a header", {0x05}, 16, false, 0, {}},
    {"reference with nothing before it", Packed({0x01, 0x00, 0x00}), 16, false, 0, {}},
    {"reference before the chunk start", Packed({0x04, 'a', 'b', 0x00, 0x20}), 16, false, 2, Str("ab")},
    {"reference into the previous chunk", Cat({kFullStored, Packed({0x02, 'q', 0x00, 0x10})}), kUnit, false,
     4097, Cat({Bytes(4096, 'u'), Str("q")})},
    {"reference cut by the chunk end", Packed({0x02, 'a', 0x05}), 16, false, 1, Str("a")},
    {"packed chunk longer than the input", Bytes{0x09, 0xB0, 0x00, 'a', 'b', 'c'}, 16, false, 3, Str("abc")},
    {"stored chunk longer than the input", Bytes{0x09, 0x30, 'a', 'b', 'c'}, 16, false, 3, Str("abc")},
    {"reference past 4096 bytes", Packed({0x02, 'z', 0xFF, 0x0F}), kUnit, false, 4096, Bytes(4096, 'z')},
    {"literal past 4096 bytes", Packed({0x06, 'z', 0xFC, 0x0F, '!'}), kUnit, false, 4096, Bytes(4096, 'z')},
    {"a damaged chunk does not stop the next",
     Cat({Packed({0x04, 'a', 'b', 0x00, 0x20}), Stored(Str("next"))}), kUnit, false, 4100,
     Cat({Str("ab"), Bytes(4094, 0), Str("next")})},
    {"output shorter than a stored chunk", Stored(Str("hello")), 3, false, 3, Str("hel")},
    {"output shorter than a reference", Packed({0x02, 'x', 0x07, 0x00}), 4, false, 4, Str("xxxx")},
    {"no output at all", Stored(Str("hello")), 0, false, 0, {}},
    {"more chunks than the output holds", Cat({kFullStored, Stored(Str("hello"))}), 4096, false, 4096,
     Bytes(4096, 'u')},
};

class Lznt1CaseTest : public ::testing::TestWithParam<Case> {};

TEST_P(Lznt1CaseTest, Decodes) {
    const Case& c = GetParam();
    Bytes out(c.OutSize);

    const Lznt1Result r = DecompressLznt1(c.In, out);

    EXPECT_EQ(r.Ok, c.Ok);
    EXPECT_EQ(r.Produced, c.Produced);
    ASSERT_LE(c.Expect.size(), out.size());
    EXPECT_TRUE(std::equal(c.Expect.begin(), c.Expect.end(), out.begin()));
    ExpectUntouchedPastProduced(out, r.Produced);
}

INSTANTIATE_TEST_SUITE_P(Cases, Lznt1CaseTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.Name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// Garbage and damaged copies of a real unit: decoding always ends inside both buffers.
TEST(Lznt1Test, DamagedInputNeverLeavesItsBuffers) {
    const Bytes real = ReadFixture("text.unit0.lznt1");
    std::mt19937 rng(1);
    for (int round = 0; round < 3000; ++round) {
        Bytes in;
        if (round % 2 == 0) {
            in = real;
            for (int flips = 1 + static_cast<int>(rng() % 8); flips > 0; --flips) {
                in[rng() % in.size()] = static_cast<std::uint8_t>(rng());
            }
        } else {
            in.resize(rng() % 600);
            for (std::uint8_t& b : in)
                b = static_cast<std::uint8_t>(rng());
        }
        const std::size_t sizes[] = {0, 1, 4095, 4097, kUnit};
        Bytes out(sizes[rng() % 5]);

        const Lznt1Result r = DecompressLznt1(in, out);

        ExpectUntouchedPastProduced(out, r.Produced);
    }
}

} // namespace
} // namespace kv::ntfs

#include "preview/exif.h"

#include <cmath>
#include <cstdio>
#include <optional>

namespace kv::preview {

const char* OrientationText(unsigned code) {
    static constexpr const char* kTexts[] = {"Unknown",
                                             "Normal",
                                             "Mirrored",
                                             "Rotated 180",
                                             "Rotated 180, mirrored",
                                             "Rotated 90 left, mirrored",
                                             "Rotated 90 right",
                                             "Rotated 90 right, mirrored",
                                             "Rotated 90 left"};
    return code < 9 ? kTexts[code] : "Unknown";
}

const char* ExposureProgramText(unsigned code) {
    static constexpr const char* kTexts[] = {"Unknown",           "Manual Control",   "Normal Program",
                                             "Aperture Priority", "Shutter Priority", "Creative Program",
                                             "Action Program",    "Portrait Mode",    "Landscape Mode"};
    return code < 9 ? kTexts[code] : "Unknown";
}

const char* MeteringModeText(unsigned code) {
    static constexpr const char* kTexts[] = {"Unknown", "Average",    "Center Weighted Average",
                                             "Spot",    "Multi Spot", "Pattern",
                                             "Partial", "Other",      "Unknown"};
    return code < 9 ? kTexts[code] : "Unknown";
}

const char* LightSourceText(unsigned code) {
    switch (code) {
    case 1:
        return "Daylight";
    case 2:
        return "Flourescent";
    case 3:
        return "Tungsten";
    case 10:
        return "Flash";
    case 17:
        return "Standard Light A";
    case 18:
        return "Standard Light B";
    case 19:
        return "Standard Light C";
    case 20:
        return "D55";
    case 21:
        return "D65";
    case 22:
        return "D75";
    case 255:
        return "Other";
    default:
        return "Unknown";
    }
}

const char* FlashText(unsigned code) {
    switch (code) {
    case 1:
        return "Flash";
    case 5:
        return "Flash No Strobe";
    case 7:
        return "Flash Strobe";
    case 25:
        return "Flash (Auto)";
    default:
        return "No Flash";
    }
}

namespace {

// Reads in the block's byte order; every offset is checked against the data, and 64-bit sums
// keep offsets taken from the file from wrapping.
class Block {
  public:
    Block(std::span<const std::uint8_t> data, bool bigEndian) : d_(data), be_(bigEndian) {}

    std::optional<std::uint32_t> Get(std::uint64_t off, unsigned size) const {
        if (off > d_.size() || d_.size() - off < size) return std::nullopt;
        std::uint32_t v = 0;
        for (unsigned i = 0; i < size; ++i) {
            const std::uint32_t b = d_[off + i];
            v |= be_ ? b << (8 * (size - 1 - i)) : b << (8 * i);
        }
        return v;
    }
    std::optional<std::uint16_t> U16(std::uint64_t off) const {
        auto v = Get(off, 2);
        return v ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*v)) : std::nullopt;
    }
    std::optional<std::uint32_t> U32(std::uint64_t off) const { return Get(off, 4); }
    std::optional<std::uint8_t> Byte(std::uint64_t off) const {
        if (off >= d_.size()) return std::nullopt;
        return d_[off];
    }
    std::size_t Size() const { return d_.size(); }

  private:
    std::span<const std::uint8_t> d_;
    bool be_;
};

struct Entry {
    std::uint16_t Tag = 0;
    std::uint16_t Type = 0;
    std::uint32_t Count = 0;
    std::uint32_t Value = 0;     // normalised
    std::uint64_t FieldPos = 0;  // where the value field lies
    std::uint32_t FullShort = 0; // the SHORT value whole, for sizes
};

class Parser {
  public:
    Parser(TExif& exif, std::span<const std::uint8_t> data, std::uint64_t base)
        : x_(exif), b_(data, exif.BigEndian), base_(base) {}

    void Directory(std::uint64_t pos, bool first) {
        const auto count16 = b_.U16(pos);
        if (!count16) return;
        std::uint32_t count = *count16;
        if (count == 0) count = first ? 100 : 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto e = ReadEntry(pos + 2 + 12ULL * i);
            if (!e || e->Tag == 0) return;
            if (first)
                Ifd0(*e);
            else
                SubIfd(*e);
        }
    }

  private:
    std::optional<Entry> ReadEntry(std::uint64_t pos) const {
        const auto tag = b_.U16(pos), type = b_.U16(pos + 2);
        const auto count = b_.U32(pos + 4), value = b_.U32(pos + 8);
        if (!tag || !type || !count || !value) return std::nullopt;
        Entry e{*tag, *type, *count, *value, pos + 8, 0};
        if (e.Type == 1) {
            e.Value = *b_.Byte(pos + 8);
            e.FullShort = e.Value;
        } else if (e.Type == 3) {
            e.FullShort = *b_.U16(pos + 8);
            // Codes are single bytes; the ISO speed of little-endian data keeps the whole field.
            e.Value = e.Tag == 0x8827 && !x_.BigEndian ? *value : (e.FullShort & 0xFF);
        }
        return e;
    }

    std::string StringAt(const Entry& e) const {
        if (e.Count == 0) return {};
        std::string s;
        const std::uint64_t start = e.Count <= 4 ? e.FieldPos : base_ + e.Value;
        for (std::uint64_t i = 0; i + 1 < e.Count; ++i) {
            const auto c = b_.Byte(start + i);
            if (!c || *c == 0) break;
            s += static_cast<char>(*c);
        }
        while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32)
            s.pop_back();
        return s;
    }

    std::optional<std::pair<std::uint32_t, std::uint32_t>> Rational(const Entry& e) const {
        const auto n = b_.U32(base_ + e.Value), d = b_.U32(base_ + e.Value + 4);
        if (!n || !d) return std::nullopt;
        return std::make_pair(*n, *d);
    }

    std::string Decimal(const Entry& e) const {
        const auto r = Rational(e);
        if (!r || r->second == 0) return {};
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(r->first) / r->second);
        std::string s = buf;
        if (!s.empty() && s.back() == '0') s.pop_back();
        return s;
    }

    std::string Fraction(const Entry& e) const {
        const auto r = Rational(e);
        if (!r) return {};
        if (r->second == 1000000) return "0";
        return std::to_string(r->first) + "/" + std::to_string(r->second);
    }

    std::string Shutter(const Entry& e) const {
        const auto r = Rational(e);
        if (!r) return {};
        const float v = r->second == 0 ? 0.0f : static_cast<float>(r->first) / static_cast<float>(r->second);
        if (v >= 65535.0f) return "1 seconds";
        const double p = std::round(std::pow(2.0, static_cast<double>(v)));
        // Too large for a whole number: no text.
        if (!(p < 9.2e18)) return {};
        return "1/" + std::to_string(static_cast<long long>(p)) + " seconds";
    }

    std::uint32_t LongAt(const Entry& e) const { return b_.U32(base_ + e.Value).value_or(0); }

    void Ifd0(const Entry& e) {
        switch (e.Tag) {
        case 0x010E:
            x_.ImageDescription = StringAt(e);
            break;
        case 0x010F:
            x_.Make = StringAt(e);
            break;
        case 0x0110:
            x_.Model = StringAt(e);
            break;
        case 0x0112:
            x_.OrientationCode = static_cast<std::uint8_t>(e.Value);
            x_.Orientation = OrientationText(x_.OrientationCode);
            break;
        case 0x011A:
            x_.XResolution = static_cast<std::int32_t>(LongAt(e));
            break;
        case 0x011B:
            x_.YResolution = static_cast<std::int32_t>(LongAt(e));
            break;
        case 0x0131:
            x_.Software = StringAt(e);
            break;
        case 0x0132:
            x_.DateTime = StringAt(e);
            break;
        case 0x013B:
            x_.Artist = StringAt(e);
            break;
        case 0x8298:
            x_.RightsNotice = StringAt(e);
            break;
        case 0x8769:
            x_.ExifOffset = e.Value;
            break;
        default:
            break;
        }
    }

    void SubIfd(const Entry& e) {
        switch (e.Tag) {
        case 0x9003:
            x_.DateTimeTaken = StringAt(e);
            break;
        case 0x9004:
            x_.DateTimeDigitized = StringAt(e);
            break;
        case 0x9286:
            x_.UserComment = StringAt(e);
            break;
        case 0x829A: {
            const std::string f = Fraction(e);
            x_.ExposureTime = f.empty() ? f : f + " seconds";
            break;
        }
        case 0x829D:
            x_.FNumber = Decimal(e);
            break;
        case 0x9201:
            x_.ShutterSpeed = Shutter(e);
            break;
        case 0x9202:
            x_.Aperture = Decimal(e);
            break;
        case 0x9205:
            x_.MaxAperture = Decimal(e);
            break;
        case 0x8822:
            x_.ExposureProgramCode = static_cast<std::uint8_t>(e.Value);
            x_.ExposureProgram = ExposureProgramText(x_.ExposureProgramCode);
            break;
        case 0xA002:
            x_.ExifImageWidth = static_cast<std::int32_t>(e.Type == 3 || e.Type == 1 ? e.FullShort : e.Value);
            break;
        case 0xA003:
            x_.ExifImageHeight =
                static_cast<std::int32_t>(e.Type == 3 || e.Type == 1 ? e.FullShort : e.Value);
            break;
        case 0x9207:
            x_.MeteringModeCode = static_cast<std::uint8_t>(e.Value);
            x_.MeteringMode = MeteringModeText(x_.MeteringModeCode);
            break;
        case 0x9208:
            x_.LightSourceCode = static_cast<std::uint8_t>(e.Value);
            x_.LightSource = LightSourceText(x_.LightSourceCode);
            break;
        case 0x9209:
            x_.FlashCode = static_cast<std::uint8_t>(e.Value);
            x_.Flash = FlashText(x_.FlashCode);
            break;
        case 0x8827:
            x_.ISOSpeed = static_cast<std::int16_t>(e.Value);
            break;
        case 0x9102:
            x_.CompressedBitsPerPixel = Decimal(e);
            break;
        default:
            break;
        }
    }

    TExif& x_;
    Block b_;
    std::uint64_t base_;
};

} // namespace

void TExif::ReadFromStream(std::span<const std::uint8_t> data) {
    *this = TExif{};
    std::uint64_t p = 2;
    while (p < data.size() && data[p] == 0xFF && !HasExif) {
        if (data.size() - p < 4) return;
        const std::uint8_t marker = data[p + 1];
        const std::uint64_t length = (std::uint64_t{data[p + 2]} << 8) | data[p + 3];
        static constexpr std::uint8_t kExif[] = {'E', 'x', 'i', 'f', 0};
        bool exif = marker == 0xE1 && data.size() - p >= 9;
        for (std::size_t i = 0; exif && i < sizeof kExif; ++i)
            exif = data[p + 4 + i] == kExif[i];
        if (exif) {
            HasExif = true;
            const std::uint64_t base = p + 10;
            BigEndian = data.size() > base + 1 && data[base] == 'M' && data[base + 1] == 'M';
            const auto ifd0 = Block(data, BigEndian).U32(base + 4);
            if (ifd0) Parser(*this, data, base).Directory(base + *ifd0, true);
            if (ExifOffset != 0) Parser(*this, data, base).Directory(base + ExifOffset, false);
        }
        p += length + 2;
    }
}

} // namespace kv::preview

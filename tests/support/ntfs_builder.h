// A tiny NTFS volume built in memory, and the drive-table glue that lets the NTFS engine scan it
// under a drive letter. The volume has what the engine reads and nothing else: a boot sector, an
// MFT whose record 0 holds $DATA (its runs) and $BITMAP, the root (record 5), $Bitmap (record 6)
// with the volume's cluster bitmap, and whatever file records a test puts in.
#pragma once

#include "support/engine_calls.h"
#include "support/recovery_state.h"

#include "core/datetime.h"
#include "core/tables.h"
#include "ntfs/ntfs_engine.h"
#include "volume/source.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv::test {

using ByteVec = std::vector<std::uint8_t>;

// Namespaces of $FILE_NAME.
constexpr std::uint8_t kPosix = 0, kWin32 = 1, kDos = 2, kWin32Dos = 3;
constexpr std::uint16_t kInUse = 0x01, kDirectory = 0x02;

// Length clusters at Lcn; Lcn 0 is a sparse run.
struct NtfsRun {
    std::int64_t Length;
    std::int64_t Lcn;
};

inline void PutLe(std::uint8_t* p, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void PutLe(ByteVec& b, std::size_t at, std::uint64_t v, int n) {
    if (b.size() < at + n) b.resize(at + n);
    PutLe(b.data() + at, v, n);
}

// 100 ns units since 1601-01-01 UTC.
inline std::int64_t FileTime(int year, unsigned month, unsigned day, unsigned h, unsigned m, unsigned s) {
    const std::int64_t days = core::DaysFromCivil(year, month, day) + 109205; // 1601-01-01 is day -109205
    return ((days * 86400) + h * 3600 + m * 60 + s) * 10000000;
}

// The mapping-pairs encoding of `runs`, each number in as few bytes as it needs, with the end marker.
inline ByteVec EncodeRuns(const std::vector<NtfsRun>& runs) {
    auto width = [](std::int64_t v, bool isSigned) {
        int n = 1;
        while (n < 8) {
            const std::int64_t lo = isSigned ? -(std::int64_t{1} << (8 * n - 1)) : 0;
            const std::int64_t hi =
                isSigned ? (std::int64_t{1} << (8 * n - 1)) - 1 : (std::int64_t{1} << (8 * n)) - 1;
            if (v >= lo && v <= hi) break;
            ++n;
        }
        return n;
    };
    ByteVec out;
    std::int64_t prev = 0;
    for (const NtfsRun& r : runs) {
        const int L = width(r.Length, false);
        const int F = r.Lcn == 0 ? 0 : width(r.Lcn - prev, true);
        out.push_back(static_cast<std::uint8_t>(F << 4 | L));
        for (int i = 0; i < L; ++i)
            out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(r.Length) >> (8 * i)));
        for (int i = 0; i < F; ++i)
            out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(r.Lcn - prev) >> (8 * i)));
        if (r.Lcn != 0) prev = r.Lcn;
    }
    out.push_back(0);
    return out;
}

inline std::int64_t RunClusters(const std::vector<NtfsRun>& runs) {
    std::int64_t n = 0;
    for (const NtfsRun& r : runs)
        n += r.Length;
    return n;
}

inline std::size_t Align8(std::size_t n) {
    return (n + 7) & ~std::size_t{7};
}

inline void AttributeHeader(ByteVec& a, std::uint32_t type, bool nonResident, std::u16string_view name,
                            std::size_t nameAt, std::uint16_t flags) {
    PutLe(a, 0x00, type, 4);
    PutLe(a, 0x04, a.size(), 4);
    a[0x08] = nonResident;
    a[0x09] = static_cast<std::uint8_t>(name.size());
    PutLe(a, 0x0A, name.empty() ? 0 : nameAt, 2);
    PutLe(a, 0x0C, flags, 2);
    for (std::size_t i = 0; i < name.size(); ++i)
        PutLe(a, nameAt + 2 * i, name[i], 2);
}

// A resident attribute, header and value.
inline ByteVec ResidentAttribute(std::uint32_t type, const ByteVec& value, std::u16string_view name = {},
                                 std::uint16_t flags = 0) {
    const std::size_t nameAt = 0x18, valueAt = Align8(nameAt + 2 * name.size());
    ByteVec a(valueAt, 0);
    a.insert(a.end(), value.begin(), value.end());
    a.resize(Align8(a.size()));
    AttributeHeader(a, type, false, name, nameAt, flags);
    PutLe(a, 0x10, value.size(), 4);
    PutLe(a, 0x14, valueAt, 2);
    return a;
}

// A non-resident attribute with a run list given byte for byte (damaged ones included).
inline ByteVec NonResidentAttribute(std::uint32_t type, const ByteVec& runList, std::int64_t highestVcn,
                                    std::int64_t dataSize, std::uint16_t flags = 0,
                                    std::u16string_view name = {}) {
    const std::size_t nameAt = (flags & 0x0001) ? 0x48 : 0x40;
    const std::size_t runsAt = Align8(nameAt + 2 * name.size());
    ByteVec a(runsAt, 0);
    a.insert(a.end(), runList.begin(), runList.end());
    a.resize(Align8(a.size()));
    AttributeHeader(a, type, true, name, nameAt, flags);
    PutLe(a, 0x10, 0, 8);
    PutLe(a, 0x18, static_cast<std::uint64_t>(highestVcn), 8);
    PutLe(a, 0x20, runsAt, 2);
    PutLe(a, 0x22, (flags & 0x0001) ? 4 : 0, 2); // compression unit: 2^4 clusters
    const std::uint64_t alloc = (static_cast<std::uint64_t>(dataSize) + 4095) & ~std::uint64_t{4095};
    PutLe(a, 0x28, alloc, 8);
    PutLe(a, 0x30, static_cast<std::uint64_t>(dataSize), 8);
    PutLe(a, 0x38, static_cast<std::uint64_t>(dataSize), 8);
    return a;
}

// One entry of an $ATTRIBUTE_LIST: where the piece of `type` (and `name`) from `lowestVcn` lies.
struct ListEntry {
    std::uint32_t Type;
    std::int64_t LowestVcn;
    std::uint32_t Record;
    std::uint16_t Sequence;
    std::uint16_t Id = 0;
    std::u16string_view Name = {};
};
inline ByteVec AttributeListValue(const std::vector<ListEntry>& entries) {
    ByteVec v;
    for (const ListEntry& e : entries) {
        ByteVec x(0x1A, 0);
        PutLe(x, 0x00, e.Type, 4);
        x[0x06] = static_cast<std::uint8_t>(e.Name.size());
        x[0x07] = 0x1A;
        PutLe(x, 0x08, static_cast<std::uint64_t>(e.LowestVcn), 8);
        PutLe(x, 0x10, e.Record | std::uint64_t{e.Sequence} << 48, 8);
        PutLe(x, 0x18, e.Id, 2);
        for (char16_t c : e.Name) {
            x.push_back(static_cast<std::uint8_t>(c));
            x.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        x.resize(Align8(x.size()));
        PutLe(x, 0x04, x.size(), 2);
        v.insert(v.end(), x.begin(), x.end());
    }
    return v;
}

// A non-resident $DATA piece that starts at `lowestVcn` (an extension record's part of a stream).
inline ByteVec DataPiece(const std::vector<NtfsRun>& runs, std::int64_t lowestVcn, std::int64_t dataSize,
                         std::uint16_t flags = 0, std::u16string_view name = {}) {
    ByteVec a = NonResidentAttribute(0x80, EncodeRuns(runs), lowestVcn + RunClusters(runs) - 1, dataSize,
                                     flags, name);
    PutLe(a, 0x10, static_cast<std::uint64_t>(lowestVcn), 8);
    return a;
}

// The value of a $FILE_NAME attribute (also the key of a directory index entry).
inline ByteVec FileNameValue(std::uint32_t parent, std::u16string_view name, std::uint8_t ns) {
    ByteVec v(0x42, 0);
    PutLe(v, 0x00, parent | std::uint64_t{1} << 48, 8); // sequence number 1, never compared
    v[0x40] = static_cast<std::uint8_t>(name.size());
    v[0x41] = ns;
    for (char16_t c : name) {
        v.push_back(static_cast<std::uint8_t>(c));
        v.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return v;
}

// A file record: header fields and attributes in the order they are added.
class NtfsRecord {
  public:
    explicit NtfsRecord(std::uint16_t flags = 0) : Flags(flags) {}

    NtfsRecord& StdInfo(std::int64_t created, std::int64_t modified) {
        ByteVec v(0x48, 0);
        PutLe(v, 0x00, static_cast<std::uint64_t>(created), 8);
        PutLe(v, 0x08, static_cast<std::uint64_t>(modified), 8);
        PutLe(v, 0x10, static_cast<std::uint64_t>(modified), 8);
        PutLe(v, 0x18, static_cast<std::uint64_t>(modified), 8);
        PutLe(v, 0x20, 0x20, 4); // archive
        return Resident(0x10, v);
    }
    NtfsRecord& Name(std::uint32_t parent, std::u16string_view name, std::uint8_t ns = kWin32) {
        return Resident(0x30, FileNameValue(parent, name, ns));
    }
    // Unnamed resident $DATA.
    NtfsRecord& Data(std::string_view content) {
        return Resident(0x80, ByteVec(content.begin(), content.end()));
    }
    NtfsRecord& Resident(std::uint32_t type, const ByteVec& value, std::u16string_view name = {},
                         std::uint16_t flags = 0) {
        return Attribute(ResidentAttribute(type, value, name, flags));
    }
    // Non-resident, with the runs given; the highest VCN follows from them unless one is given.
    NtfsRecord& NonResident(std::uint32_t type, const std::vector<NtfsRun>& runs, std::int64_t dataSize,
                            std::uint16_t flags = 0, std::u16string_view name = {},
                            std::optional<std::int64_t> highestVcn = std::nullopt) {
        return Attribute(NonResidentAttribute(
            type, EncodeRuns(runs), highestVcn.value_or(RunClusters(runs) - 1), dataSize, flags, name));
    }
    // A directory's $INDEX_ROOT ($I30) holding one entry per (record, name), all in the root node.
    NtfsRecord& IndexRoot(const std::vector<std::pair<std::uint32_t, std::u16string>>& entries) {
        ByteVec v(0x20, 0);
        PutLe(v, 0x00, 0x30, 4);
        PutLe(v, 0x04, 1, 4);
        PutLe(v, 0x08, 4096, 4);
        PutLe(v, 0x0C, 1, 4);
        for (const auto& [record, name] : entries) {
            const ByteVec key = FileNameValue(5, name, kWin32);
            ByteVec e(0x10, 0);
            PutLe(e, 0x00, record | std::uint64_t{1} << 48, 8);
            PutLe(e, 0x0A, key.size(), 2);
            e.insert(e.end(), key.begin(), key.end());
            e.resize(Align8(e.size()));
            PutLe(e, 0x08, e.size(), 2);
            v.insert(v.end(), e.begin(), e.end());
        }
        ByteVec last(0x10, 0);
        PutLe(last, 0x08, 0x10, 2);
        PutLe(last, 0x0C, 0x02, 4);
        v.insert(v.end(), last.begin(), last.end());
        PutLe(v, 0x10, 0x10, 4);            // entries, from the node header
        PutLe(v, 0x14, v.size() - 0x10, 4); // index length
        PutLe(v, 0x18, v.size() - 0x10, 4);
        return Resident(0x90, v, u"$I30");
    }
    // Appends an attribute byte for byte.
    NtfsRecord& Attribute(const ByteVec& raw) {
        attrs_.push_back(raw);
        return *this;
    }

    // The record as it lies on disk: update sequence array at 0x30, the last two bytes of every
    // 512-byte stride saved in it and replaced by the sequence number.
    ByteVec Bytes(std::uint32_t recordSize, std::uint32_t number) const {
        const std::uint16_t usaCount = UsaCount.value_or(static_cast<std::uint16_t>(recordSize / 512 + 1));
        const std::uint16_t usaAt = UsaOffset.value_or(0x30);
        ByteVec r(recordSize, 0);
        const std::size_t first = Align8(0x30 + 2u * (recordSize / 512 + 1));
        std::size_t p = first;
        for (const ByteVec& a : attrs_) {
            if (p + a.size() + 8 > recordSize) throw std::length_error("attributes do not fit the record");
            std::copy(a.begin(), a.end(), r.begin() + static_cast<std::ptrdiff_t>(p));
            p += a.size();
        }
        PutLe(r, p, 0xFFFFFFFF, 4);
        std::copy_n("FILE", 4, r.begin());
        PutLe(r, 0x04, usaAt, 2);
        PutLe(r, 0x06, usaCount, 2);
        PutLe(r, 0x10, Sequence, 2);
        PutLe(r, 0x12, 1, 2);
        PutLe(r, 0x20, BaseReference, 8);
        PutLe(r, 0x14, first, 2);
        PutLe(r, 0x16, Flags, 2);
        PutLe(r, 0x18, p + 8, 4);
        PutLe(r, 0x1C, recordSize, 4);
        PutLe(r, 0x28, attrs_.size(), 2);
        PutLe(r, 0x2C, number, 4);
        const std::uint16_t seq = 0x0A0B;
        if (usaAt + 2u <= recordSize) PutLe(r, usaAt, seq, 2);
        for (std::size_t i = 1; i < usaCount; ++i) {
            const std::size_t from = 512 * i - 2, to = usaAt + 2 * i;
            if (from + 2 > recordSize || to + 2 > recordSize) break;
            r[to] = r[from], r[to + 1] = r[from + 1];
            PutLe(r, from, seq, 2);
        }
        return r;
    }

    std::uint16_t Flags;
    std::uint16_t Sequence = 1;
    std::uint64_t BaseReference = 0;                  // an extension record's base: record | sequence << 48
    std::optional<std::uint16_t> UsaOffset, UsaCount; // damaged headers

  private:
    std::vector<ByteVec> attrs_;
};

struct NtfsParams {
    std::uint16_t BytesPerSector = 512;
    std::uint8_t SectorsPerCluster = 8; // the byte at 0x0D
    std::uint8_t RecordSizeCode = 0xF6; // the byte at 0x40
    std::uint32_t Clusters = 256;
    std::int64_t MftCluster = 4;
    std::uint32_t MftRecords = 128;
    std::vector<NtfsRun> MftRuns;   // where the MFT's data lies; empty: one run from MftCluster
    std::int64_t BitmapCluster = 2; // $Bitmap's data
};

class NtfsImage {
  public:
    explicit NtfsImage(NtfsParams p) : p_(std::move(p)) {
        clusterBytes_ = p_.BytesPerSector * SectorsPerCluster();
        const auto code = static_cast<std::int8_t>(p_.RecordSizeCode);
        recordSize_ = code < 0 ? 1u << -code : static_cast<std::uint32_t>(code) * clusterBytes_;
        if (p_.MftRuns.empty()) {
            const std::int64_t clusters =
                (std::int64_t{p_.MftRecords} * recordSize_ + clusterBytes_ - 1) / clusterBytes_;
            p_.MftRuns = {{clusters, p_.MftCluster}};
        }
        Bytes.assign(static_cast<std::size_t>(p_.Clusters) * clusterBytes_, 0);
        Use(0, 1);
        Use(p_.BitmapCluster, BitmapClusters());
        for (const NtfsRun& r : p_.MftRuns)
            if (r.Lcn != 0) Use(r.Lcn, r.Length);
        for (std::uint32_t r = 0; r < 16; ++r)
            mftInUse_.insert(r);
    }

    std::uint32_t ClusterBytes() const { return clusterBytes_; }
    std::uint32_t RecordSize() const { return recordSize_; }
    std::uint32_t Clusters() const { return p_.Clusters; }

    // Marks clusters as in use in the volume bitmap.
    void Use(std::int64_t lcn, std::int64_t count) {
        for (std::int64_t c = lcn; c < lcn + count; ++c)
            used_.insert(c);
    }
    std::uint8_t* Cluster(std::int64_t lcn) {
        return Bytes.data() + static_cast<std::size_t>(lcn) * clusterBytes_;
    }
    void Write(std::int64_t lcn, const ByteVec& data) { std::copy(data.begin(), data.end(), Cluster(lcn)); }
    // Fills clusters with bytes that name them, so that extracted data shows where it came from.
    void Stamp(std::int64_t lcn, std::int64_t count = 1) {
        for (std::int64_t c = lcn; c < lcn + count; ++c)
            for (std::uint32_t i = 0; i < clusterBytes_; ++i)
                Cluster(c)[i] = static_cast<std::uint8_t>(c * 31 + i / 7);
    }

    // Writes record `number`. Its MFT bitmap bit follows its in-use flag unless MarkInUse says otherwise.
    void Put(std::uint32_t number, const NtfsRecord& r) {
        PutRaw(number, r.Bytes(recordSize_, number));
        if (r.Flags & kInUse) mftInUse_.insert(number);
        own_.insert(number);
    }
    // Writes record bytes as they are, fixups and all.
    void PutRaw(std::uint32_t number, const ByteVec& raw) {
        std::int64_t at = std::int64_t{number} * recordSize_;
        for (std::size_t i = 0; i < raw.size();) {
            const std::int64_t vcn = at / clusterBytes_, within = at % clusterBytes_;
            const std::size_t n = std::min<std::size_t>(raw.size() - i, clusterBytes_ - within);
            const std::int64_t lcn = LcnOf(vcn);
            if (lcn <= 0) throw std::out_of_range("record outside the MFT's runs");
            std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(i), n,
                        Bytes.begin() + static_cast<std::ptrdiff_t>(lcn * clusterBytes_ + within));
            i += n;
            at += static_cast<std::int64_t>(n);
        }
        own_.insert(number);
    }
    void MarkInUse(std::uint32_t number) { mftInUse_.insert(number); }
    // Byte offset of a record in the image (its first byte).
    std::size_t RecordOffset(std::uint32_t number) const {
        const std::int64_t at = std::int64_t{number} * recordSize_;
        return static_cast<std::size_t>(LcnOf(at / clusterBytes_) * clusterBytes_ + at % clusterBytes_);
    }

    // What record 0 gets; change before Build for a damaged MFT.
    bool MftHasData = true, MftHasBitmap = true;
    std::optional<ByteVec> MftBitmap; // in place of the one made from the records' flags

    // The whole volume: the system records not put by the test, then the volume bitmap.
    ByteVec Build() {
        WriteBoot();
        if (!own_.count(0)) {
            NtfsRecord mft(kInUse);
            mft.Name(5, u"$MFT", kWin32Dos);
            if (MftHasData)
                mft.Attribute(NonResidentAttribute(0x80, EncodeRuns(p_.MftRuns), RunClusters(p_.MftRuns) - 1,
                                                   std::int64_t{p_.MftRecords} * recordSize_));
            if (MftHasBitmap) {
                ByteVec bits = MftBitmap.value_or(ByteVec((p_.MftRecords + 63) / 64 * 8, 0));
                if (!MftBitmap)
                    for (std::uint32_t r : mftInUse_)
                        if (r / 8 < bits.size()) bits[r / 8] |= static_cast<std::uint8_t>(1 << (r % 8));
                mft.Resident(0xB0, bits);
            }
            PutRaw(0, mft.Bytes(recordSize_, 0));
            own_.erase(0);
        }
        if (!own_.count(5)) {
            PutRaw(5, NtfsRecord(kInUse | kDirectory).Name(5, u".", kWin32Dos).Bytes(recordSize_, 5));
            own_.erase(5);
        }
        if (!own_.count(6)) {
            NtfsRecord bitmap(kInUse);
            bitmap.Name(5, u"$Bitmap", kWin32Dos);
            bitmap.NonResident(0x80, {{BitmapClusters(), p_.BitmapCluster}}, (p_.Clusters + 7) / 8);
            PutRaw(6, bitmap.Bytes(recordSize_, 6));
            own_.erase(6);
        }
        std::uint8_t* bits = Cluster(p_.BitmapCluster);
        std::fill_n(bits, BitmapClusters() * clusterBytes_, 0);
        for (std::int64_t c : used_)
            if (c >= 0 && c < p_.Clusters) bits[c / 8] |= static_cast<std::uint8_t>(1 << (c % 8));
        return Bytes;
    }

    ByteVec Bytes;

  private:
    // Clusters above 64 KiB store minus the power of two.
    std::uint32_t SectorsPerCluster() const {
        return p_.SectorsPerCluster > 0x80 ? 1u << (256 - p_.SectorsPerCluster) : p_.SectorsPerCluster;
    }
    std::int64_t BitmapClusters() const {
        return ((p_.Clusters + 7) / 8 + clusterBytes_ - 1) / clusterBytes_;
    }
    std::int64_t LcnOf(std::int64_t vcn) const {
        for (const NtfsRun& r : p_.MftRuns) {
            if (vcn < r.Length) return r.Lcn == 0 ? 0 : r.Lcn + vcn;
            vcn -= r.Length;
        }
        return -1;
    }
    void WriteBoot() {
        std::uint8_t* b = Bytes.data();
        b[0] = 0xEB, b[1] = 0x52, b[2] = 0x90;
        std::copy_n("NTFS    ", 8, b + 3);
        PutLe(b + 0x0B, p_.BytesPerSector, 2);
        b[0x0D] = p_.SectorsPerCluster;
        b[0x15] = 0xF8;
        PutLe(b + 0x28, std::uint64_t{p_.Clusters} * SectorsPerCluster() - 1, 8);
        PutLe(b + 0x30, static_cast<std::uint64_t>(p_.MftCluster), 8);
        PutLe(b + 0x38, p_.Clusters / 2, 8);
        b[0x40] = p_.RecordSizeCode;
        b[0x44] = 0xF4;
        b[510] = 0x55, b[511] = 0xAA;
    }

    NtfsParams p_;
    std::uint32_t clusterBytes_ = 0, recordSize_ = 0;
    std::set<std::int64_t> used_;
    std::set<std::uint32_t> mftInUse_;
    std::set<std::uint32_t> own_; // records the test wrote itself
};

// NTFS drives attached for one test.
class NtfsDrives : public KindDrives {
  public:
    NtfsDrives() : KindDrives(core::kFsNtfs) {}
};

// The NTFS engine's scan of a drive (the one attached last unless told): 1 when the volume was
// read, 0 when not, as the scan driver counts it.
inline std::int32_t ScanNtfs(std::int32_t drive = LastDrive()) {
    return ScanWith(ntfs::NtfsEngine(), drive) ? 1 : 0;
}
// The undelete code of extracting one record alone.
inline int ExtractNtfs(const core::TDeletedFile& rec, std::ostream& out, core::EngineResult* full = nullptr) {
    return ExtractWith(ntfs::NtfsEngine(), rec, out, full);
}

// What a test usually checks of a found record.
struct Listed {
    std::string Path, Name;
    std::int64_t Size;
    int Quality;
    friend bool operator==(const Listed&, const Listed&) = default;
    friend std::ostream& operator<<(std::ostream& o, const Listed& f) {
        return o << f.Path << f.Name << " size " << f.Size << " quality " << f.Quality;
    }
};
inline std::vector<Listed> ListedFiles() {
    std::vector<Listed> r;
    for (std::int32_t i = 0; i < core::FileCount; ++i) {
        const core::TDeletedFile& f = core::FileTable[i];
        r.push_back({std::string(core::Text(f.Path)), std::string(core::Text(f.Name)), f.Size, f.Quality});
    }
    return r;
}

} // namespace kv::test

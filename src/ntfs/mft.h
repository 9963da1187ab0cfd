// MFT access: the layer every other NTFS piece reads through. Opens a volume's master file
// table (boot sector, record geometry, record 0), reads records with their update-sequence
// fixups, finds attributes, decodes run lists and reads clusters. Offsets in docs/formats/ntfs.md.
//
// Every length, offset and run taken from a record is checked against the buffer it lies in:
// an attribute walk ends at a zero or out-of-record length, a run list ends where it would leave
// its attribute, and no copy leaves its buffer.
#pragma once

#include "core/bytes.h"
#include "volume/buffer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv::ntfs {

// Attribute type codes.
constexpr std::uint16_t kAttrStandardInfo = 0x10;
constexpr std::uint16_t kAttrAttributeList = 0x20;
constexpr std::uint16_t kAttrFileName = 0x30;
constexpr std::uint16_t kAttrData = 0x80;
constexpr std::uint16_t kAttrIndexRoot = 0x90;
constexpr std::uint16_t kAttrIndexAllocation = 0xA0;
constexpr std::uint16_t kAttrBitmap = 0xB0;

constexpr std::uint16_t kRecordInUse = 0x01;
constexpr std::uint16_t kRecordIsDirectory = 0x02;
constexpr std::uint16_t kAttrFlagCompressed = 0x0001;
constexpr std::uint16_t kAttrFlagEncrypted = 0x4000;

// One run of a non-resident attribute: Length clusters from Vcn, on disk at Lcn (0 for a sparse run).
struct Run {
    std::int64_t Vcn;
    std::int64_t Length;
    std::int64_t Lcn;
};

// A checked view of one attribute inside a record buffer.
struct Attribute {
    core::Bytes Raw; // the attribute's own bytes (header and value), length as stored
    std::uint16_t Type() const { return core::ReadLeOr<std::uint16_t>(Raw, 0x00, 0); }
    bool NonResident() const { return core::ReadLeOr<std::uint8_t>(Raw, 0x08, 0) != 0; }
    std::uint16_t Flags() const { return core::ReadLeOr<std::uint16_t>(Raw, 0x0C, 0); }
    // Resident value, clipped to the attribute.
    core::Bytes Value() const;
    std::int64_t LowestVcn() const { return core::ReadLeOr<std::int64_t>(Raw, 0x10, 0); }
    std::int64_t HighestVcn() const { return core::ReadLeOr<std::int64_t>(Raw, 0x18, -1); }
    std::int64_t AllocatedSize() const { return core::ReadLeOr<std::int64_t>(Raw, 0x28, 0); }
    std::int64_t DataSize() const { return core::ReadLeOr<std::int64_t>(Raw, 0x30, 0); }
    // The run list, decoded; stops at the end marker or where a pair would leave the attribute.
    std::vector<Run> Runs() const;
};

// A file record with its fixups applied.
class FileRecord {
  public:
    std::vector<std::uint8_t> Data;
    std::int64_t Lcn = 0;    // cluster in which the record starts
    std::int32_t Offset = 0; // byte offset of the record in the clusters fetched
    bool Torn = false;       // a write was torn: Data holds only the bytes up to the torn stride

    std::uint16_t Flags() const { return core::ReadLeOr<std::uint16_t>(Data, 0x16, 0); }
    std::uint16_t Sequence() const { return core::ReadLeOr<std::uint16_t>(Data, 0x10, 0); }
    // The reference of the base record when this is an extension record, else 0.
    std::uint64_t BaseReference() const { return core::ReadLeOr<std::uint64_t>(Data, 0x20, 0); }
    // The index-th unnamed attribute of `type`, or none.
    std::optional<Attribute> FindAttribute(std::uint16_t type, int index = 0) const;
    // The first attribute of `type`, named or not (directory indexes are named "$I30").
    std::optional<Attribute> FindAnyAttribute(std::uint16_t type) const;
    // The first attribute for which f(attribute) is true, in record order. The walk ends at the end
    // marker, at a zero length and at a length that would leave the record.
    template <class F>
    std::optional<Attribute> FindIf(F&& f) const {
        const core::Bytes rec(Data);
        std::size_t p = core::ReadLeOr<std::uint16_t>(rec, 0x14, 0);
        while (p + 8 <= rec.size()) {
            const std::uint32_t t = core::ReadLeOr<std::uint32_t>(rec, p, 0xFFFF);
            if ((t & 0xFFFF) == 0xFFFF) break;
            const std::uint32_t len = core::ReadLeOr<std::uint32_t>(rec, p + 4, 0);
            if (len == 0 || len > rec.size() - p) break;
            const Attribute a{rec.subspan(p, len)};
            if (f(a)) return a;
            p += len;
        }
        return std::nullopt;
    }
};

// Applies the update-sequence fixups: entry i of the array goes over the last two bytes of each
// 512-byte stride. Entries that would lie outside the record are ignored. Returns the bytes that
// can be trusted: all of them, or, where a stride does not end with the update sequence number (a
// write torn part-way), those up to the end of that stride; the strides after it are left as read,
// and `torn`, when given, is set.
std::size_t ApplyFixups(std::vector<std::uint8_t>& record, bool* torn = nullptr);

// Clusters of a run list from `vcn` on: the LCN (0 for sparse) and how many clusters the run has left.
struct Mapping {
    std::int64_t Lcn;
    std::int64_t Left;
};
std::optional<Mapping> MapVcn(const std::vector<Run>& runs, std::int64_t lowestVcn, std::int64_t highestVcn,
                              std::int64_t vcn);

// Records $MFTMirr holds a copy of: $MFT, $MFTMirr, $LogFile, $Volume.
constexpr std::int64_t kMirroredRecords = 4;

enum class OpenResult { Opened, ReaderFailed, MftNotLoaded };

class MftContext {
  public:
    // Opens the MFT of `volume`. `windowSectors` sizes the volume reader's window (larger windows
    // make record-by-record scans read in large sequential blocks). With ReaderFailed the result is
    // null and `readerState`, when given, receives the reader's state (volume/buffer.h). Record 0
    // is taken from $MFTMirr when the MFT's own copy cannot be read.
    static std::unique_ptr<MftContext> OpenMft(volume::Volume& volume, OpenResult& result,
                                               int windowSectors = 64, std::int32_t* readerState = nullptr);

    // Record `number` with its fixups applied, or none. The first records come from $MFTMirr when
    // the MFT's own copy cannot be read.
    std::optional<FileRecord> ReadFileRecord(std::int64_t number);

    // Makes `out` record `number` from the bytes read for it (`raw`, RecordSize bytes from its first
    // cluster `lcn`; `whole` when every one of them was read): the signature checked and the fixups
    // applied. The first records come from $MFTMirr when these bytes are not a whole record. False,
    // `out` unchanged, when there is no record.
    bool LoadRecord(std::int64_t number, core::Bytes raw, std::int64_t lcn, bool whole, FileRecord& out);
    // Byte offset of record `number` in its first cluster.
    std::int32_t RecordOffset(std::int64_t number) const;
    // The MFT's own run list and its VCN range.
    const std::vector<Run>& MftRuns() const { return mftRuns_; }
    std::int64_t MftHighVcn() const { return mftHighVcn_; }
    std::int64_t MftLowVcn() const { return mftLowVcn_; }

    // Reads `count` clusters of a non-resident attribute from `vcn` into `dest` (count × cluster
    // size bytes); stops at an unmapped VCN, leaving the rest untouched. Sparse clusters read as zeros.
    void ReadRunClusters(const Attribute& a, const std::vector<Run>& runs, std::int64_t vcn,
                         std::int64_t count, std::uint8_t* dest);
    // The whole value: resident copied, non-resident read from VCN 0 through the highest VCN, sized
    // to ValueAllocSize; but never more than `maxBytes` nor than the volume holds.
    std::vector<std::uint8_t> ReadAttributeValue(const Attribute& a,
                                                 std::int64_t maxBytes = std::int64_t{512} << 20);
    // Reads `count` clusters from `lcn` into `dest`. Clusters outside the volume are zeros, counted
    // missing, without a read. `unbuffered` reads past the window: for data read once.
    volume::ReadResult ReadVolumeClusters(std::int64_t count, std::uint8_t* dest, std::int64_t lcn,
                                          bool unbuffered = false);
    // The same for the first `bytes` bytes of those clusters only.
    volume::ReadResult ReadVolumeBytes(std::int64_t bytes, std::uint8_t* dest, std::int64_t lcn,
                                       bool unbuffered);

    std::uint32_t BytesPerSector = 0;
    std::uint32_t SectorsPerCluster = 0;
    std::uint32_t ClusterBytes = 0;
    std::int64_t TotalSectors = 0;
    std::int64_t MftCluster = 0;
    std::int64_t MftMirrCluster = 0;
    std::uint32_t TotalClusters = 0; // as claimed, capped by what the image holds
    std::uint32_t RecordSize = 0;
    std::uint32_t FetchClusters = 0;
    std::uint32_t RecordCount = 0;
    FileRecord MftSelfRecord;
    std::unique_ptr<volume::TBuffer> Reader;

  private:
    // Records the MFT can hold: up to the end of its last run inside the volume, and no more than
    // the volume has room for.
    std::uint64_t RecordsInVolume() const;
    // Record `number` (one of the first ones) from $MFTMirr, which holds them contiguously.
    std::optional<FileRecord> ReadMirrorRecord(std::int64_t number);
    bool ValidCluster(std::int64_t lcn) const {
        return lcn > 0 && static_cast<std::uint64_t>(lcn) < TotalClusters;
    }

    std::vector<Run> mftRuns_; // the MFT's own $DATA run list, decoded once
    std::int64_t mftLowVcn_ = 0, mftHighVcn_ = -1;
    std::vector<std::uint8_t> fetch_;
};

// Size of the buffer that holds an attribute's whole value.
std::int64_t ValueAllocSize(const Attribute& a);
std::int64_t ValueDataSize(const Attribute& a);

} // namespace kv::ntfs

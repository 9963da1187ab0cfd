#include "ntfs/mft.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kv::ntfs {

namespace {

// A value the engine will hold in memory whole (the MFT bitmap, an index file): beyond this a
// size read from disk is taken as damage, not as a request to allocate.
constexpr std::int64_t kMaxValueBytes = std::int64_t{512} << 20;

bool PowerOfTwo(std::uint64_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

} // namespace

core::Bytes Attribute::Value() const {
    const std::uint32_t len = core::ReadLeOr<std::uint32_t>(Raw, 0x10, 0);
    const std::uint16_t off = core::ReadLeOr<std::uint16_t>(Raw, 0x14, 0);
    if (off > Raw.size()) return {};
    return Raw.subspan(off, std::min<std::size_t>(len, Raw.size() - off));
}

std::vector<Run> Attribute::Runs() const {
    std::vector<Run> runs;
    const auto start = static_cast<std::int16_t>(core::ReadLeOr<std::uint16_t>(Raw, 0x20, 0));
    if (start <= 0) return runs;
    std::size_t p = static_cast<std::size_t>(start);
    std::int64_t vcn = LowestVcn(), lcn = 0;
    while (p < Raw.size() && Raw[p] != 0) {
        const unsigned L = Raw[p] & 0x0F, F = Raw[p] >> 4;
        if (L == 0 || L > 8 || F > 8 || p + 1 + L + F > Raw.size()) break; // a pair that cannot be whole
        std::uint64_t len = 0;
        for (unsigned i = L; i >= 1; --i)
            len = (len << 8) | Raw[p + i];
        std::int64_t off = 0;
        if (F) {
            // The offset's top byte is signed: sign-extend it.
            off = static_cast<std::int8_t>(Raw[p + L + F]); // NOLINT(bugprone-signed-char-misuse)
            for (unsigned i = L + F - 1; i >= L + 1; --i)
                off = static_cast<std::int64_t>(static_cast<std::uint64_t>(off) << 8) | Raw[p + i];
        }
        if (len > (std::uint64_t{1} << 40)) break; // more clusters than any volume has
        // VCNs and LCNs that would leave 64 bits end the list too (a lowest VCN or offsets off a
        // damaged record), so that no run's end overflows.
        constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
        const auto n = static_cast<std::int64_t>(len);
        if (vcn > kMax - n || (off > 0 && lcn > kMax - off) || (off < 0 && lcn < -kMax - off)) break;
        lcn += off;
        if (F && lcn > kMax - n) break;
        runs.push_back(Run{vcn, n, F ? lcn : 0});
        vcn += n;
        p += 1 + L + F;
    }
    return runs;
}

std::optional<Attribute> FileRecord::FindAnyAttribute(std::uint16_t type) const {
    return FindIf([type](const Attribute& a) { return a.Type() == type; });
}

std::optional<Attribute> FileRecord::FindAttribute(std::uint16_t type, int index) const {
    return FindIf([type, &index](const Attribute& a) {
        if (a.Type() != type || core::ReadLeOr<std::uint8_t>(a.Raw, 0x09, 1) != 0) return false;
        return index-- == 0;
    });
}

std::size_t ApplyFixups(std::vector<std::uint8_t>& r, bool* torn) {
    const core::Bytes b(r);
    const std::uint16_t u = core::ReadLeOr<std::uint16_t>(b, 0x04, 0);
    const std::uint16_t n = core::ReadLeOr<std::uint16_t>(b, 0x06, 0);
    if (static_cast<std::size_t>(u) + 2 > r.size()) return r.size(); // no sequence number to check against
    const std::uint8_t seq0 = r[u], seq1 = r[u + 1];
    for (std::size_t i = 1; i < n; ++i) {
        const std::size_t from = u + 2 * i, to = 512 * i - 2;
        if (from + 2 > r.size() || to + 2 > r.size()) break;
        if (r[to] != seq0 || r[to + 1] != seq1) {
            if (torn) *torn = true;
            return to + 2;
        }
        r[to] = r[from];
        r[to + 1] = r[from + 1];
    }
    return r.size();
}

namespace {
// Fixups applied; a torn record keeps only the bytes before the tear.
void Fix(FileRecord& rec) {
    rec.Data.resize(ApplyFixups(rec.Data, &rec.Torn));
}
} // namespace

std::optional<Mapping> MapVcn(const std::vector<Run>& runs, std::int64_t low, std::int64_t high,
                              std::int64_t vcn) {
    if (vcn < low || vcn > high) return std::nullopt;
    auto it = std::upper_bound(runs.begin(), runs.end(), vcn,
                               [](std::int64_t v, const Run& r) { return v < r.Vcn; });
    if (it == runs.begin()) return std::nullopt;
    --it;
    if (vcn >= it->Vcn + it->Length) return std::nullopt;
    const std::int64_t into = vcn - it->Vcn;
    return Mapping{it->Lcn == 0 ? 0 : it->Lcn + into, it->Length - into};
}

std::int64_t ValueAllocSize(const Attribute& a) {
    return a.NonResident() ? static_cast<std::uint32_t>(a.AllocatedSize())
                           : static_cast<std::int64_t>(a.Value().size());
}
std::int64_t ValueDataSize(const Attribute& a) {
    return a.NonResident() ? static_cast<std::uint32_t>(a.DataSize())
                           : static_cast<std::int64_t>(a.Value().size());
}

std::unique_ptr<MftContext> MftContext::OpenMft(volume::Volume& volume, OpenResult& result, int windowSectors,
                                                std::int32_t* readerState) {
    auto ctx = std::make_unique<MftContext>();
    ctx->Reader = volume::TBuffer::OpenVolume(volume, false, std::max(windowSectors, 64));
    if (ctx->Reader->State != volume::kReaderReady) {
        result = OpenResult::ReaderFailed;
        if (readerState) *readerState = ctx->Reader->State;
        return nullptr;
    }
    std::uint8_t boot[512];
    ctx->Reader->Read(sizeof boot, boot, 0);
    const core::Bytes b(boot, sizeof boot);
    ctx->BytesPerSector = core::ReadLeOr<std::uint16_t>(b, 0x0B, 0);
    const std::uint8_t spc = b[0x0D];
    // Clusters above 64 KiB store minus the power of two.
    ctx->SectorsPerCluster = spc > 0x80 ? (256 - spc <= 12 ? 1u << (256 - spc) : 0) : spc;
    ctx->TotalSectors = core::ReadLeOr<std::int64_t>(b, 0x28, 0);
    ctx->MftCluster = core::ReadLeOr<std::int64_t>(b, 0x30, 0);
    ctx->MftMirrCluster = core::ReadLeOr<std::int64_t>(b, 0x38, 0);
    const auto code = static_cast<std::int32_t>(core::ReadLeOr<std::uint32_t>(b, 0x40, 0));
    result = OpenResult::MftNotLoaded;
    if (ctx->BytesPerSector < 256 || ctx->BytesPerSector > 4096 || !PowerOfTwo(ctx->BytesPerSector) ||
        !PowerOfTwo(ctx->SectorsPerCluster) || ctx->TotalSectors <= 0)
        return ctx;
    ctx->ClusterBytes = ctx->BytesPerSector * ctx->SectorsPerCluster;
    if (ctx->SectorsPerCluster > static_cast<std::uint32_t>(std::max(windowSectors, 64))) {
        // One cluster must always fit in the window.
        ctx->Reader = volume::TBuffer::OpenVolume(
            volume, false, static_cast<int>(ctx->SectorsPerCluster * ctx->BytesPerSector / 512));
        if (ctx->Reader->State != volume::kReaderReady) {
            result = OpenResult::ReaderFailed;
            if (readerState) *readerState = ctx->Reader->State;
            return nullptr;
        }
    }
    // Clusters as the boot sector claims them, but no more than the image holds: every later count
    // (records, runs, bitmap bits) is bounded by this.
    const std::uint64_t claimed = static_cast<std::uint64_t>(ctx->TotalSectors) / ctx->SectorsPerCluster;
    ctx->TotalClusters = static_cast<std::uint32_t>(volume.ClustersHeld(
        static_cast<std::int64_t>(std::min<std::uint64_t>(claimed, UINT32_MAX)), ctx->ClusterBytes));
    const auto codeByte = static_cast<std::int8_t>(code & 0xFF);
    if (codeByte < 0) {
        if (-codeByte < 9 || -codeByte > 16) return ctx;
        ctx->RecordSize = 1u << -codeByte;
    } else {
        const std::uint64_t size = static_cast<std::uint64_t>(code) * ctx->ClusterBytes;
        if (code <= 0 || size > 65536) return ctx;
        ctx->RecordSize = static_cast<std::uint32_t>(size);
    }
    if (ctx->RecordSize < 512) return ctx;
    const std::uint32_t fetch = code > 0 && code <= 128 ? static_cast<std::uint32_t>(code) : 1;
    // Never fetch less than one whole record.
    ctx->FetchClusters = std::max(fetch, (ctx->RecordSize + ctx->ClusterBytes - 1) / ctx->ClusterBytes);
    // Record 0 from the MFT itself; where that cannot be read whole, from $MFTMirr; failing both, a
    // copy that at least starts as a record.
    FileRecord& self = ctx->MftSelfRecord;
    std::vector<std::uint8_t> partial;
    std::int64_t partialLcn = 0;
    auto load = [&](std::int64_t lcn) {
        if (!ctx->ValidCluster(lcn)) return false;
        self.Data.assign(ctx->RecordSize, 0);
        self.Lcn = lcn;
        const bool whole =
            ctx->Reader->Read(ctx->RecordSize, self.Data.data(), lcn * ctx->ClusterBytes).Whole();
        const bool signed_ = std::memcmp(self.Data.data(), "FILE", 4) == 0;
        if (signed_ && !whole && partial.empty()) {
            partial = self.Data;
            partialLcn = lcn;
        }
        return signed_ && whole;
    };
    if (!load(ctx->MftCluster) && !load(ctx->MftMirrCluster)) {
        if (partial.empty()) return ctx;
        self.Data = std::move(partial);
        self.Lcn = partialLcn;
    }
    Fix(self);
    if (auto data = self.FindAttribute(kAttrData); data && data->NonResident()) {
        ctx->mftRuns_ = data->Runs();
        ctx->mftLowVcn_ = data->LowestVcn();
        ctx->mftHighVcn_ = data->HighestVcn();
        const std::uint64_t count =
            static_cast<std::uint64_t>(std::max<std::int64_t>(data->DataSize(), 0)) / ctx->RecordSize;
        ctx->RecordCount = static_cast<std::uint32_t>(
            std::min<std::uint64_t>({count, ctx->RecordsInVolume(), std::uint64_t{0x7FFFFFFF}}));
    }
    result = OpenResult::Opened;
    return ctx;
}

std::uint64_t MftContext::RecordsInVolume() const {
    // The MFT ends, at the latest, with its last run that lies (in part) inside the volume; and it
    // cannot hold more records than the whole volume has room for.
    const std::int64_t clusters = TotalClusters;
    std::int64_t lastVcn = 0;
    for (const Run& r : mftRuns_)
        if (r.Lcn > 0 && r.Lcn < clusters) lastVcn = std::max(lastVcn, r.Vcn + r.Length);
    const auto extent = static_cast<std::uint64_t>(std::min(lastVcn, clusters));
    return extent * ClusterBytes / RecordSize;
}

volume::ReadResult MftContext::ReadVolumeClusters(std::int64_t count, std::uint8_t* dest, std::int64_t lcn,
                                                  bool unbuffered) {
    return ReadVolumeBytes(count * ClusterBytes, dest, lcn, unbuffered);
}

volume::ReadResult MftContext::ReadVolumeBytes(std::int64_t bytes, std::uint8_t* dest, std::int64_t lcn,
                                               bool unbuffered) {
    if (bytes <= 0) return {};
    const volume::ReadResult outside{0, bytes, volume::ReadStatus::PastEnd, 0};
    // A run that maps outside the volume is damage: its clusters read as zeros, without a read.
    // A run that crosses the end still has its clusters inside.
    const std::int64_t end = static_cast<std::int64_t>(TotalClusters) + 1;
    if (lcn < 0 || lcn >= end) {
        std::memset(dest, 0, static_cast<std::size_t>(bytes));
        return outside;
    }
    const std::int64_t inside = std::min(bytes, (end - lcn) * ClusterBytes);
    std::memset(dest + inside, 0, static_cast<std::size_t>(bytes - inside));
    const auto n = static_cast<std::uint32_t>(inside);
    volume::ReadResult r = unbuffered ? Reader->ReadUnbuffered(n, dest, lcn * ClusterBytes)
                                      : Reader->Read(n, dest, lcn * ClusterBytes);
    if (inside < bytes) r.Add({0, bytes - inside, volume::ReadStatus::PastEnd, 0});
    return r;
}

void MftContext::ReadRunClusters(const Attribute& a, const std::vector<Run>& runs, std::int64_t vcn,
                                 std::int64_t count, std::uint8_t* dest) {
    const std::int64_t low = a.LowestVcn(), high = a.HighestVcn();
    while (count > 0) {
        auto m = MapVcn(runs, low, high, vcn);
        if (!m) return;
        // Bounded pieces keep every single read within 32-bit sizes.
        const std::int64_t n =
            std::min({m->Left, count, std::max<std::int64_t>(1, (64 << 20) / ClusterBytes)});
        if (m->Lcn != 0)
            ReadVolumeClusters(n, dest, m->Lcn);
        else
            std::memset(dest, 0, static_cast<std::size_t>(n) * ClusterBytes);
        dest += static_cast<std::size_t>(n) * ClusterBytes;
        vcn += n;
        count -= n;
    }
}

std::vector<std::uint8_t> MftContext::ReadAttributeValue(const Attribute& a, std::int64_t maxBytes) {
    if (!a.NonResident()) {
        const core::Bytes v = a.Value();
        return {v.begin(), v.end()};
    }
    if (a.HighestVcn() < 0 || a.HighestVcn() >= kMaxValueBytes / ClusterBytes) return {};
    const std::int64_t clusters = a.HighestVcn() + 1;
    const std::int64_t bytes = std::max(ValueAllocSize(a), clusters * ClusterBytes);
    if (bytes > kMaxValueBytes) return {};
    // What is read whole is what the caller can use, and no more than the volume can hold: a value
    // claiming hundreds of MiB on a small image allocates only what the image could give.
    const std::int64_t volumeBytes = (static_cast<std::int64_t>(TotalClusters) + 1) * ClusterBytes;
    const std::int64_t keep = std::min({bytes, maxBytes, volumeBytes});
    const std::int64_t keepClusters = std::min(clusters, (keep + ClusterBytes - 1) / ClusterBytes);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(keepClusters * ClusterBytes), 0);
    ReadRunClusters(a, a.Runs(), 0, keepClusters, out.data());
    out.resize(static_cast<std::size_t>(std::min<std::int64_t>(keep, static_cast<std::int64_t>(out.size()))));
    return out;
}

std::optional<FileRecord> MftContext::ReadFileRecord(std::int64_t number) {
    if (number < 0 || number >= RecordCount) return std::nullopt;
    const std::int64_t vcn = number * RecordSize / BytesPerSector / SectorsPerCluster;
    auto m = MapVcn(mftRuns_, mftLowVcn_, mftHighVcn_, vcn);
    if (!m) return std::nullopt;
    // Each byte is written once, read or zeroed: a scan fetches every free record, and zeroing the
    // whole buffer first doubled the writes.
    fetch_.resize(static_cast<std::size_t>(FetchClusters) * ClusterBytes);
    const std::int64_t remaining = std::min<std::int64_t>(FetchClusters, mftHighVcn_ - vcn + 1);
    std::int64_t at = vcn, done = 0;
    bool whole = true;
    while (done < remaining) {
        auto mm = MapVcn(mftRuns_, mftLowVcn_, mftHighVcn_, at);
        if (!mm) break;
        const std::int64_t n = std::min(mm->Left, remaining - done);
        std::uint8_t* dest = fetch_.data() + done * ClusterBytes;
        if (mm->Lcn != 0)
            whole = ReadVolumeClusters(n, dest, mm->Lcn).Whole() && whole; // fills all n clusters
        else
            std::memset(dest, 0, static_cast<std::size_t>(n) * ClusterBytes);
        done += n;
        at += n;
    }
    const auto filled = static_cast<std::size_t>(done) * ClusterBytes;
    std::memset(fetch_.data() + filled, 0, fetch_.size() - filled);
    const std::int64_t offset = RecordOffset(number);
    // FetchClusters always holds the slot's whole record; the check keeps the copy inside all the same.
    if (offset + RecordSize > static_cast<std::int64_t>(fetch_.size())) return std::nullopt;
    FileRecord r;
    if (!LoadRecord(number, core::Bytes(fetch_).subspan(static_cast<std::size_t>(offset), RecordSize), m->Lcn,
                    whole, r))
        return std::nullopt;
    return r;
}

std::int32_t MftContext::RecordOffset(std::int64_t number) const {
    const std::uint32_t per = ClusterBytes / RecordSize;
    const std::int64_t slot = per > 1 ? (number & (per - 1)) : 0;
    return static_cast<std::int32_t>(slot * RecordSize);
}

bool MftContext::LoadRecord(std::int64_t number, core::Bytes raw, std::int64_t lcn, bool whole,
                            FileRecord& out) {
    const bool signed_ = raw.size() >= 4 && std::memcmp(raw.data(), "FILE", 4) == 0;
    FileRecord r;
    r.Lcn = lcn;
    r.Offset = RecordOffset(number);
    r.Data.assign(raw.begin(), raw.end());
    if (signed_) Fix(r);
    // A torn or unreadable early record is taken from $MFTMirr when the copy there is whole.
    if ((!whole || !signed_ || r.Torn) && number < kMirroredRecords)
        if (auto mirror = ReadMirrorRecord(number); mirror && !mirror->Torn) {
            out = std::move(*mirror);
            return true;
        }
    if (!signed_) return false;
    out = std::move(r);
    return true;
}

std::optional<FileRecord> MftContext::ReadMirrorRecord(std::int64_t number) {
    const std::int64_t at = number * RecordSize;
    const std::int64_t lcn = MftMirrCluster + at / ClusterBytes;
    if (!ValidCluster(MftMirrCluster) || !ValidCluster(lcn)) return std::nullopt;
    FileRecord r;
    r.Lcn = lcn;
    r.Offset = static_cast<std::int32_t>(at % ClusterBytes);
    r.Data.assign(RecordSize, 0);
    if (!Reader->Read(RecordSize, r.Data.data(), lcn * ClusterBytes + r.Offset).Whole()) return std::nullopt;
    if (std::memcmp(r.Data.data(), "FILE", 4) != 0) return std::nullopt;
    Fix(r);
    return r;
}

} // namespace kv::ntfs

// Copies a deleted NTFS file's unnamed data stream out of the volume: resident data as it is,
// clusters on disk as they are, sparse runs as zeros, and compressed units decompressed.
//
// The output is written strictly forward. A compressed unit is known only when the sparse filler
// after its clusters comes; so the clusters of a compressed stream are held back (the last unit's
// worth, 16 at most) until the next run tells whether they were plain data or a unit to decompress.
#include "core/tables.h"
#include "ntfs/attribute_list.h"
#include "ntfs/lznt1.h"
#include "ntfs/mft.h"
#include "ntfs/ntfs_engine.h"

#include <algorithm>
#include <deque>
#include <vector>

namespace kv::ntfs {

namespace {

constexpr int kExtractWindowSectors = 64;
constexpr std::int64_t kUnitClusters = 16;
constexpr std::int64_t kChunkBytes = 1 << 20; // clusters on disk read and written at once
constexpr std::int64_t kZeroPiece = 1 << 20;  // zeros are written in bounded pieces

// Writes a file's bytes, cut at its size, and counts what could not be read.
class Writer {
  public:
    Writer(const core::TDeletedFile& rec, std::ostream& out, core::WorkSink& sink)
        : size_(rec.Size), out_(out), sink_(sink) {}

    // Writes up to `len` bytes, of which `missing` (counted from the end of what is written)
    // could not be read. False when the stream refused a non-empty write.
    bool Write(const std::uint8_t* p, std::int64_t len, std::int64_t missing = 0) {
        const std::int64_t n = std::max<std::int64_t>(0, std::min(len, Room()));
        if (n == 0) return true;
        out_.write(reinterpret_cast<const char*>(p), n);
        if (!out_) return false;
        done_ += n;
        Missing += std::min(missing, n);
        sink_.Written(n);
        return true;
    }
    // `missing`: the zeros stand for bytes that could not be had.
    bool Zeros(std::int64_t len, bool missing = false) {
        static const std::vector<std::uint8_t> zeros(kZeroPiece, 0);
        for (std::int64_t left = len; left > 0 && Room() > 0; left -= kZeroPiece) {
            const std::int64_t n = std::min(left, kZeroPiece);
            if (!Write(zeros.data(), n, missing ? n : 0)) return false;
        }
        return true;
    }
    std::int64_t Room() const { return size_ - done_; }
    std::int64_t Done() const { return done_; }

    std::int64_t Missing = 0;

  private:
    std::int64_t size_;
    std::ostream& out_;
    core::WorkSink& sink_;
    std::int64_t done_ = 0;
};

// Clusters of a compressed stream read but not yet written: the last unit's worth.
struct Held {
    std::vector<std::uint8_t> Bytes;
    std::int64_t Missing; // bytes of it that could not be read
};

class NtfsExtraction final : public volume::ExtractSession {
  public:
    explicit NtfsExtraction(std::unique_ptr<MftContext> ctx) : ctx_(std::move(ctx)) {}

    core::EngineResult Extract(const core::TDeletedFile& rec, std::ostream& out,
                               core::WorkSink& sink) override {
        auto frec = ctx_->ReadFileRecord(rec.EntryId);
        if (!frec) return core::EngineResult::Unreadable(core::Subject::File);
        const FileAttributes attrs(*ctx_, *frec, static_cast<std::uint32_t>(rec.EntryId));
        std::optional<DataStream> data;
        if (rec.Stream == 0) {
            data = attrs.Data();
        } else if (const auto names = attrs.StreamNames(); rec.Stream <= names.size()) {
            data = attrs.Data(names[rec.Stream - 1]);
        }
        if (!data) return core::EngineResult::Broken(core::Subject::File);
        Writer w(rec, out, sink);
        core::EngineResult result;
        if (!data->NonResident) {
            const core::Bytes v = data->Value;
            if (!w.Write(v.data(), static_cast<std::int64_t>(v.size()))) return core::EngineResult::Refused();
        } else {
            result = CopyRuns(*data, w, sink);
            if (result.Code != core::Outcome::Found) return result;
        }
        // Whatever the runs or the value did not cover of the file's size could not be read.
        result.Missing = w.Missing + std::max<std::int64_t>(0, w.Room());
        return result;
    }

  private:
    // Writes and forgets the oldest `n` held clusters.
    bool Release(std::size_t n, Writer& w) {
        for (; n > 0 && !held_.empty(); --n) {
            const Held& h = held_.front();
            if (!w.Write(h.Bytes.data(), static_cast<std::int64_t>(h.Bytes.size()), h.Missing)) return false;
            held_.pop_front();
        }
        return true;
    }
    // Bytes the held clusters would add to the output.
    std::int64_t HeldBytes(const Writer& w) const {
        return std::min<std::int64_t>(static_cast<std::int64_t>(held_.size()) * ctx_->ClusterBytes, w.Room());
    }

    core::EngineResult CopyRuns(const DataStream& data, Writer& w, core::WorkSink& sink) {
        const std::vector<Run>& runs = data.Runs;
        const bool compressed = data.Flags & kAttrFlagCompressed;
        const std::int64_t cb = ctx_->ClusterBytes;
        held_.clear();
        // The low 32 bits of highest VCN + 1, in unsigned arithmetic: a damaged record may hold the largest
        // VCN.
        auto left = static_cast<std::int64_t>(
            static_cast<std::uint32_t>(static_cast<std::uint64_t>(data.HighestVcn) + 1));
        std::int64_t vcn = 0;
        bool failed = false, stopped = false;
        while (left > 0 && !failed) {
            if (sink.Poll()) {
                stopped = true;
                break;
            }
            auto m = MapVcn(runs, data.LowestVcn, data.HighestVcn, vcn);
            if (!m) break; // the run list ends early: nothing more is known of the file
            // Clusters outside the volume hold nothing of the file, and a damaged run can claim
            // billions of them: the copy ends there, the rest of the file counted missing.
            if (IsLostLcn(m->Lcn)) {
                // A piece that is no longer the file's: its place is kept as zeros, counted missing,
                // so the pieces after it still land where they belong.
                const std::int64_t run = std::min(m->Left, left);
                failed = !Release(held_.size(), w) || !w.Zeros(run * cb, true);
                vcn += run;
                left -= run;
                continue;
            }
            if (m->Lcn != 0 && (m->Lcn < 0 || m->Lcn > static_cast<std::int64_t>(ctx_->TotalClusters))) break;
            if (m->Lcn != 0) {
                // Once the output is complete only a run's last unit can still matter (a filler may
                // ask for it): the rest of a long run, which a damaged record can make billions of
                // clusters long, is passed over unread.
                const std::int64_t past = std::min(m->Left, left) - kUnitClusters;
                if (w.Room() - HeldBytes(w) <= 0 && past > 0) {
                    failed = !Release(held_.size(), w);
                    vcn += past;
                    left -= past;
                    continue;
                }
                const std::int64_t k = std::min({m->Left, left, std::max<std::int64_t>(1, kChunkBytes / cb)});
                if (!compressed) {
                    // Plain data: only what the file's size keeps is read, in one read.
                    const std::int64_t want = std::min(k * cb, w.Room());
                    buf_.resize(static_cast<std::size_t>(std::max<std::int64_t>(want, 0)));
                    volume::ReadResult r;
                    if (want > 0) r = ctx_->ReadVolumeBytes(want, buf_.data(), m->Lcn, true);
                    failed = !w.Write(buf_.data(), want, r.Missing);
                } else {
                    buf_.resize(static_cast<std::size_t>(k * cb));
                    // One read for the chunk; only where it fell short is each cluster read alone, to
                    // know which of them lack bytes.
                    const bool whole = ctx_->ReadVolumeClusters(k, buf_.data(), m->Lcn, true).Whole();
                    for (std::int64_t i = 0; i < k; ++i) {
                        std::uint8_t* c = buf_.data() + i * cb;
                        const std::int64_t missing =
                            whole ? 0 : ctx_->ReadVolumeClusters(1, c, m->Lcn + i, true).Missing;
                        held_.push_back(Held{std::vector<std::uint8_t>(c, c + cb), missing});
                    }
                    // Only the last unit's clusters can still be a unit's compressed data.
                    if (held_.size() > kUnitClusters) failed = !Release(held_.size() - kUnitClusters, w);
                }
                vcn += k;
                left -= k;
            } else {
                const std::int64_t run = std::min(m->Left, left);
                if (!compressed || run % kUnitClusters == 0 || held_.empty()) {
                    // A plain sparse stretch, or whole sparse units.
                    failed = !Release(held_.size(), w) || !w.Zeros(run * cb);
                } else {
                    // The filler of a compressed unit: the clusters held last are its LZNT1 data.
                    const auto c = static_cast<std::size_t>(std::min<std::int64_t>(
                        kUnitClusters - run % kUnitClusters, static_cast<std::int64_t>(held_.size())));
                    failed = !Release(held_.size() - c, w);
                    std::vector<std::uint8_t> in;
                    std::int64_t inMissing = 0;
                    for (const Held& h : held_) {
                        in.insert(in.end(), h.Bytes.begin(), h.Bytes.end());
                        inMissing += h.Missing;
                    }
                    held_.clear();
                    std::vector<std::uint8_t> unit(static_cast<std::size_t>(kUnitClusters * cb), 0);
                    const Lznt1Result d = DecompressLznt1(in, unit);
                    // A unit read only in part, or that does not decode, is not the file's data past
                    // where it went wrong.
                    const auto unitBytes = static_cast<std::int64_t>(unit.size());
                    const std::int64_t bad =
                        inMissing > 0 ? unitBytes
                                      : (d.Ok ? 0 : unitBytes - static_cast<std::int64_t>(d.Produced));
                    if (!failed) failed = !w.Write(unit.data(), unitBytes, bad);
                    // The rest of the run: whole sparse units after this one.
                    if (!failed) failed = !w.Zeros((run / kUnitClusters) * kUnitClusters * cb);
                }
                vcn += run;
                left -= run;
            }
        }
        if (!failed) failed = !Release(held_.size(), w);
        if (stopped || sink.Stopped()) return core::EngineResult::Stop();
        if (failed) return core::EngineResult::Refused();
        return core::EngineResult::Done();
    }

    std::unique_ptr<MftContext> ctx_;
    std::deque<Held> held_;
    std::vector<std::uint8_t> buf_;
};

class NtfsEntry final : public volume::FsEngine {
  public:
    std::uint8_t Kind() const override { return core::kFsNtfs; }
    bool Probe(core::Bytes sector0) const override { return IsNtfsBootSector(sector0); }
    std::optional<volume::VolumeSpace> ReadSpace(volume::Volume& volume) const override {
        return ReadNtfsSpace(volume);
    }
    core::EngineResult Scan(volume::Volume& volume, std::int32_t drive, core::WorkSink& sink) const override {
        return ScanNtfsVolume(volume, drive, sink);
    }
    std::unique_ptr<volume::ExtractSession> OpenExtraction(volume::Volume& volume, core::WorkSink& sink,
                                                           core::EngineResult& failure) const override {
        return OpenNtfsExtraction(volume, sink, failure);
    }
};

} // namespace

std::unique_ptr<volume::ExtractSession> OpenNtfsExtraction(volume::Volume& volume, core::WorkSink& sink,
                                                           core::EngineResult& failure) {
    OpenResult result;
    std::int32_t state = 0;
    auto ctx = MftContext::OpenMft(volume, result, kExtractWindowSectors, &state);
    if (result == OpenResult::ReaderFailed) {
        sink.Status(volume::ReaderStateText(state), core::kError, true);
        failure = core::EngineResult::Unreadable(core::Subject::Volume);
        return nullptr;
    }
    if (result == OpenResult::MftNotLoaded) {
        failure = core::EngineResult::Broken(core::Subject::Mft);
        return nullptr;
    }
    return std::make_unique<NtfsExtraction>(std::move(ctx));
}

const volume::FsEngine& NtfsEngine() {
    static const NtfsEntry entry;
    return entry;
}

} // namespace kv::ntfs

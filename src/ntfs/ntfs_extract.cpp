// Copies a deleted NTFS file's unnamed data stream out of the volume: resident data as it is,
// clusters on disk as they are, sparse runs as zeros, and compressed units decompressed.
#include "core/host.h"
#include "core/tables.h"
#include "ntfs/lznt1.h"
#include "ntfs/mft.h"
#include "ntfs/ntfs_engine.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

namespace kv::ntfs {

namespace {

constexpr int kExtractWindowSectors = 2048;
constexpr std::int64_t kUnitClusters = 16;
constexpr std::int64_t kChunkClusters = 256;    // clusters on disk read and written at once
constexpr std::int64_t kZeroPiece = 1 << 20;    // zeros are written in bounded pieces

class Copier {
public:
    Copier(const core::TDeletedFile& rec, std::ostream& out, bool report) : rec_(rec), out_(out), report_(report) {}

    // Writes up to `len` bytes, cut at the file's size. False when the stream refused a non-empty write.
    bool Write(const std::uint8_t* p, std::int64_t len) {
        const std::int64_t n = std::max<std::int64_t>(0, std::min(len, rec_.Size - done_));
        core::CurrentHost().PumpEvents();
        if (n == 0) return true;
        out_.write(reinterpret_cast<const char*>(p), n);
        if (!out_) return false;
        done_ += n;
        core::BatchDone += n;
        return true;
    }
    bool Zeros(std::int64_t len) {
        static const std::vector<std::uint8_t> zeros(kZeroPiece, 0);
        for (std::int64_t left = len; left > 0 && done_ < rec_.Size; left -= kZeroPiece)
            if (!Write(zeros.data(), std::min(left, kZeroPiece))) return false;
        return true;
    }
    // Moves back over the last `bytes` written (never before this file's first byte).
    bool TakeBack(std::int64_t bytes) {
        bytes = std::min(bytes, done_);
        if (bytes == 0) return true;
        out_.seekp(-bytes, std::ios::cur);
        if (!out_) return false;
        done_ -= bytes;
        core::BatchDone -= bytes;
        return true;
    }
    std::int64_t Done() const { return done_; }
    void Progress(std::int64_t vcn) {
        if (report_ && vcn % 500 == 0 && core::BatchTotal > 0)
            core::CurrentHost().SetProgress(static_cast<int>(std::nearbyint(
                static_cast<double>(core::BatchDone) / static_cast<double>(core::BatchTotal) * 100.0)));
    }

private:
    const core::TDeletedFile& rec_;
    std::ostream& out_;
    bool report_;
    std::int64_t done_ = 0;
};

// The clusters on disk written since the last unit boundary: a compressed unit's data, should
// a sparse filler follow and ask for it back.
struct UnitHistory {
    std::deque<std::vector<std::uint8_t>> Raw;
    std::deque<std::int64_t> Written;
    void Add(const std::uint8_t* p, std::size_t clusterBytes, std::int64_t written) {
        Raw.emplace_back(p, p + clusterBytes);
        Written.push_back(written);
        if (Raw.size() > kUnitClusters) {
            Raw.pop_front();
            Written.pop_front();
        }
    }
    void Clear() {
        Raw.clear();
        Written.clear();
    }
};

} // namespace

int ExtractNtfsFile(const core::TDeletedFile& rec, std::ostream& out, bool showProgress) {
    if (rec.DriveIndex < 0 || static_cast<std::size_t>(rec.DriveIndex) >= core::DriveTable.size()) return 6;
    OpenResult result;
    auto ctx = MftContext::OpenMft(core::DriveTable[static_cast<std::size_t>(rec.DriveIndex)].Letter, result,
                                   kExtractWindowSectors);
    if (result == OpenResult::ReaderFailed) return 6;
    if (result == OpenResult::MftNotLoaded) return 2;
    auto frec = ctx->ReadFileRecord(rec.EntryId);
    if (!frec) return 6;
    auto data = frec->FindAttribute(kAttrData);
    if (!data) return 6;
    Copier copy(rec, out, showProgress);

    if (!data->NonResident()) {
        const core::Bytes v = data->Value();
        out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size()));
        const std::int64_t written = out ? static_cast<std::int64_t>(v.size()) : 0;
        core::BatchDone += written;
        if (static_cast<std::uint32_t>(rec.Size) > written) return core::StopRequested ? 1 : 3;
        return 0;
    }

    const std::vector<Run> runs = data->Runs();
    const bool compressed = data->Flags() & kAttrFlagCompressed;
    const std::int64_t cb = ctx->ClusterBytes;
    // The low 32 bits of highest VCN + 1, in unsigned arithmetic: a damaged record may hold the largest VCN.
    const auto clusters = static_cast<std::uint32_t>(static_cast<std::uint64_t>(data->HighestVcn()) + 1);
    auto left = static_cast<std::int64_t>(clusters);
    std::int64_t vcn = 0;
    bool failed = false;
    UnitHistory history;
    std::vector<std::uint8_t> buf;
    while (left > 0 && !core::StopRequested && !failed) {
        auto m = MapVcn(runs, data->LowestVcn(), data->HighestVcn(), vcn);
        if (!m) break; // the run list ends early: nothing more is known of the file
        if (m->Lcn != 0) {
            // Once the output is complete only a run's last unit can still matter (a filler may
            // take it back): the rest of a long run, which a damaged record can make billions of
            // clusters long, is passed over unread.
            const std::int64_t past = std::min(m->Left, left) - kUnitClusters;
            if (copy.Done() >= rec.Size && past > 0) {
                history.Clear();
                vcn += past;
                left -= past;
                continue;
            }
            const std::int64_t k = std::min<std::int64_t>({m->Left, left, kChunkClusters});
            buf.resize(static_cast<std::size_t>(k * cb));
            ctx->ReadVolumeClusters(k, buf.data(), m->Lcn);
            const std::int64_t before = copy.Done();
            failed = !copy.Write(buf.data(), k * cb);
            // Remember what each cluster put into the output, in case a filler takes it back. Only a
            // compressed stream has fillers, and only the last unit's clusters can be taken back.
            if (compressed) {
                const std::int64_t written = copy.Done() - before;
                for (std::int64_t i = std::max<std::int64_t>(0, k - kUnitClusters); i < k; ++i)
                    history.Add(buf.data() + i * cb, static_cast<std::size_t>(cb),
                                std::clamp<std::int64_t>(written - i * cb, 0, cb));
            }
            vcn += k;
            left -= k;
        } else {
            const std::int64_t run = std::min(m->Left, left);
            if (!compressed || run % kUnitClusters == 0 || history.Raw.empty()) {
                failed = !copy.Zeros(run * cb); // a plain sparse stretch, or whole sparse units
            } else {
                // The filler of a compressed unit: the clusters just written were its LZNT1 data.
                const std::int64_t c = std::min<std::int64_t>(kUnitClusters - run % kUnitClusters,
                                                              static_cast<std::int64_t>(history.Raw.size()));
                std::int64_t takeBytes = 0;
                std::vector<std::uint8_t> in;
                for (std::size_t i = history.Raw.size() - static_cast<std::size_t>(c); i < history.Raw.size(); ++i) {
                    takeBytes += history.Written[i];
                    in.insert(in.end(), history.Raw[i].begin(), history.Raw[i].end());
                }
                std::vector<std::uint8_t> unit(static_cast<std::size_t>(kUnitClusters * cb), 0);
                DecompressLznt1(in, unit); // a unit that does not decompress keeps its zeros
                failed = !copy.TakeBack(takeBytes) || !copy.Write(unit.data(), static_cast<std::int64_t>(unit.size()));
                // The rest of the run: whole sparse units after this one.
                if (!failed) failed = !copy.Zeros((run / kUnitClusters) * kUnitClusters * cb);
            }
            history.Clear();
            vcn += run;
            left -= run;
        }
        copy.Progress(vcn);
    }
    if (core::StopRequested) return 1;
    if (failed) return 3;
    return 0;
}

} // namespace kv::ntfs

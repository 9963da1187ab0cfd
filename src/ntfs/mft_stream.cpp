#include "ntfs/mft_stream.h"

#include <algorithm>
#include <cstring>

namespace kv::ntfs {

MftStream::MftStream(MftContext& ctx, std::size_t blockBytes) : ctx_(ctx) {
    const std::int64_t cb = ctx.ClusterBytes;
    // A block holds whole records and whole clusters: records start at the same place in each.
    const std::int64_t recordClusters = std::max<std::int64_t>(1, ctx.RecordSize / cb);
    blockClusters_ = std::max<std::int64_t>(recordClusters, static_cast<std::int64_t>(blockBytes) / cb /
                                                                recordClusters * recordClusters);
    const std::int64_t bytes = static_cast<std::int64_t>(ctx.RecordCount) * ctx.RecordSize;
    endVcn_ = (bytes + cb - 1) / cb;
    nextVcn_ = 0;
}

bool MftStream::Fill() {
    const std::int64_t cb = ctx_.ClusterBytes;
    const std::int64_t first = nextVcn_;
    const std::int64_t count = std::min(blockClusters_, endVcn_ - first);
    if (count <= 0) return false;
    nextVcn_ = first + count;
    blockVcn_ = first;
    blockBytes_ = static_cast<std::size_t>(count * cb);
    blockWhole_ = true;
    lcns_.assign(static_cast<std::size_t>(count), -1);
    // Past the last mapped cluster nothing is read, nor zeroed: a damaged size can claim far
    // more records than the MFT has clusters for.
    if (first > ctx_.MftHighVcn()) {
        blockBytes_ = 0;
        return true;
    }
    block_.resize(static_cast<std::size_t>(blockClusters_ * cb));
    for (std::int64_t vcn = first; vcn < first + count;) {
        std::uint8_t* dest = block_.data() + (vcn - first) * cb;
        const auto m = MapVcn(ctx_.MftRuns(), ctx_.MftLowVcn(), ctx_.MftHighVcn(), vcn);
        if (!m) {
            std::memset(dest, 0, static_cast<std::size_t>(cb));
            ++vcn;
            continue;
        }
        const std::int64_t n = std::min(m->Left, first + count - vcn);
        for (std::int64_t i = 0; i < n; ++i)
            lcns_[static_cast<std::size_t>(vcn - first + i)] = m->Lcn == 0 ? 0 : m->Lcn + i;
        if (m->Lcn != 0)
            blockWhole_ = ctx_.ReadVolumeClusters(n, dest, m->Lcn, true).Whole() && blockWhole_;
        else
            std::memset(dest, 0, static_cast<std::size_t>(n * cb));
        vcn += n;
    }
    return true;
}

bool MftStream::Next(Raw& raw) {
    if (next_ >= ctx_.RecordCount) return false;
    const std::int64_t cb = ctx_.ClusterBytes;
    const std::int64_t at = static_cast<std::int64_t>(next_) * ctx_.RecordSize; // in the MFT's bytes
    if (at >= nextVcn_ * cb && !Fill()) return false;
    const std::int64_t into = at - blockVcn_ * cb;
    raw.Number = next_++;
    raw.Whole = blockWhole_;
    const std::int64_t lcn = lcns_[static_cast<std::size_t>(into / cb)];
    raw.Mapped = lcn >= 0;
    raw.Lcn = std::max<std::int64_t>(lcn, 0);
    raw.Bytes = into + ctx_.RecordSize <= static_cast<std::int64_t>(blockBytes_)
                    ? core::Bytes(block_).subspan(static_cast<std::size_t>(into), ctx_.RecordSize)
                    : core::Bytes();
    return true;
}

bool MftStream::Load(const Raw& raw, FileRecord& out) {
    if (!raw.Mapped) return false;
    // A first record in a block that was not read whole: which copy counts depends on its own
    // clusters, which the record read alone tells.
    if (raw.Number < kMirroredRecords && !raw.Whole) {
        auto r = ctx_.ReadFileRecord(raw.Number);
        if (!r) return false;
        out = std::move(*r);
        return true;
    }
    return ctx_.LoadRecord(raw.Number, raw.Bytes, raw.Lcn, raw.Whole, out);
}

} // namespace kv::ntfs

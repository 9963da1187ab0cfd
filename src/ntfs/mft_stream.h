// The MFT read front to back: every byte once, in large sequential reads straight into one
// buffer, records handed out in order. The scan's pass reads through this and nothing else, so
// that a lookup elsewhere (a parent folder, the cluster bitmap) never throws its blocks away.
#pragma once

#include "ntfs/mft.h"

#include <cstdint>
#include <vector>

namespace kv::ntfs {

class MftStream {
  public:
    // Blocks of about `blockBytes`, rounded to whole clusters and records.
    explicit MftStream(MftContext& ctx, std::size_t blockBytes = std::size_t{1} << 20);

    // The next record number in order, its bytes as read (RecordSize bytes, fixups not applied) and
    // whether they could all be read; false after the last record.
    struct Raw {
        std::uint32_t Number = 0;
        core::Bytes Bytes;
        std::int64_t Lcn = 0; // the record's first cluster (0 for a sparse one)
        bool Mapped = true;   // false: the MFT's run list has no cluster for the record's start
        bool Whole = true;
    };
    bool Next(Raw& raw);

    // The record `raw` holds, as MftContext::ReadFileRecord gives it, in `out` (its buffer reused).
    // False when there is none.
    bool Load(const Raw& raw, FileRecord& out);

  private:
    bool Fill();

    MftContext& ctx_;
    std::int64_t blockClusters_;
    std::int64_t endVcn_;  // one past the last cluster that holds a record
    std::int64_t nextVcn_; // first cluster of the next block
    std::int64_t blockVcn_ = 0;
    std::size_t blockBytes_ = 0; // bytes of the current block
    bool blockWhole_ = true;
    std::vector<std::uint8_t> block_;
    std::vector<std::int64_t> lcns_; // each cluster's LCN in the current block: 0 sparse, -1 unmapped
    std::uint32_t next_ = 0;         // next record number
};

} // namespace kv::ntfs

// A file's attributes wherever its $ATTRIBUTE_LIST puts them: in the base record or in extension
// records. A file with many runs (or many names, or streams) keeps part of its attributes in
// extension records; the list in the base record says which record holds each piece.
//
// A deleted file's extension records are free records too, and may since have been taken by
// another file. One is still this file's only while it is not in use, its base reference names
// this base record (with the base's sequence number or the one before the deletion raised it),
// and it holds the attribute the list names. The pieces of any other are lost: their clusters are
// unknown, never read from what the record now says.
#pragma once

#include "ntfs/mft.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace kv::ntfs {

// The LCN of the clusters of a lost piece: outside every volume, so they read as missing and
// rate as lost, as clusters outside the volume do. Far enough from the 64-bit ends that no run
// arithmetic on it overflows.
constexpr std::int64_t kLostLcn = std::numeric_limits<std::int64_t>::min() / 4;
// Whether a mapped LCN lies in a lost piece (its run starts at kLostLcn).
constexpr bool IsLostLcn(std::int64_t lcn) {
    return lcn >= kLostLcn && lcn < kLostLcn / 2;
}

// One data stream, its pieces joined in VCN order. Views into the records of the FileAttributes
// it came from, which must outlive it.
struct DataStream {
    bool NonResident = false;
    core::Bytes Value; // resident: the value
    std::vector<Run> Runs;
    std::int64_t LowestVcn = 0, HighestVcn = -1;
    std::int64_t DataSize = 0; // from the first piece, as its flags
    std::uint16_t Flags = 0;
    bool PartlyLost = false; // a piece of it is lost (its clusters are runs at kLostLcn)
};

// The UTF-16LE name of an attribute (empty when unnamed), clipped to the attribute.
core::Bytes AttributeName(const Attribute& a);
inline bool SameName(core::Bytes a, core::Bytes b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

class FileAttributes {
  public:
    // `base` is record `number` as `ctx` read it. Extension records are read through `ctx`.
    FileAttributes(MftContext& ctx, const FileRecord& base, std::uint32_t number);

    // Calls f(attribute) for each attribute of `type` named `name` (UTF-16LE; empty: unnamed), in
    // list order, lost pieces left out. Without a list: the base record's, read in place (most
    // records have no list, and the scan reads every deleted record).
    template <class F>
    void Each(std::uint16_t type, core::Bytes name, F&& f) const {
        if (!hasList_) {
            base_.FindIf([&](const Attribute& a) {
                if (a.Type() == type && SameName(AttributeName(a), name)) f(a);
                return false;
            });
            return;
        }
        for (const Piece& p : pieces_)
            if (p.Type == type && p.Found && SameName(p.Name, name)) f(*p.Found);
    }
    // The data stream named `name` (empty: the unnamed one), or none when the record has none or
    // its first piece is lost.
    std::optional<DataStream> Data(core::Bytes name = {}) const;
    // The names of the named data streams, in the order first met.
    std::vector<core::Bytes> StreamNames() const;

  private:
    struct Piece {
        std::uint16_t Type;
        core::Bytes Name;
        std::int64_t LowestVcn;
        std::optional<Attribute> Found; // none: lost
    };
    void ReadList(MftContext& ctx, const Attribute& list, std::uint32_t number);
    const FileRecord* Extension(MftContext& ctx, std::uint64_t reference, std::uint32_t number);

    const FileRecord& base_;
    std::int64_t clusterBytes_;
    bool hasList_ = false;
    std::vector<std::uint8_t> list_;             // the list's value, which piece names point into
    std::vector<Piece> pieces_;                  // in list order (base record order without a list)
    std::vector<std::uint32_t> extNumbers_;      // extension records read, and
    std::vector<std::optional<FileRecord>> ext_; // each one's record when it is still this file's
};

} // namespace kv::ntfs

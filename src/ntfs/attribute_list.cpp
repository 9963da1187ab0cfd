#include "ntfs/attribute_list.h"

#include <algorithm>

namespace kv::ntfs {

namespace {

// An attribute list is a few dozen bytes per piece; beyond this it is damage, not a file.
constexpr std::int64_t kMaxListBytes = 4 << 20;
// Extension records read for one file at most (a hostile list could name a record per entry).
constexpr std::size_t kMaxExtensions = 4096;
constexpr std::uint64_t kRecordMask = 0x0000FFFFFFFFFFFF;

std::uint16_t AttributeId(const Attribute& a) {
    return core::ReadLeOr<std::uint16_t>(a.Raw, 0x0E, 0);
}

// A reference's sequence number may be the record's own or the one before (deleting a file raises
// the sequence numbers of its records by one).
bool SequenceFits(std::uint16_t recordSeq, std::uint64_t reference) {
    const auto diff = static_cast<std::uint16_t>(recordSeq - static_cast<std::uint16_t>(reference >> 48));
    return diff <= 1;
}

} // namespace

core::Bytes AttributeName(const Attribute& a) {
    const std::size_t units = core::ReadLeOr<std::uint8_t>(a.Raw, 0x09, 0);
    const std::size_t at = core::ReadLeOr<std::uint16_t>(a.Raw, 0x0A, 0);
    if (units == 0 || at > a.Raw.size()) return {};
    return a.Raw.subspan(at, std::min(units * 2, a.Raw.size() - at) & ~std::size_t{1});
}

FileAttributes::FileAttributes(MftContext& ctx, const FileRecord& base, std::uint32_t number)
    : base_(base), clusterBytes_(std::max<std::int64_t>(ctx.ClusterBytes, 1)) {
    if (auto list = base.FindAnyAttribute(kAttrAttributeList)) {
        hasList_ = true;
        ReadList(ctx, *list, number);
    }
}

void FileAttributes::ReadList(MftContext& ctx, const Attribute& list, std::uint32_t number) {
    if (!list.NonResident()) {
        const core::Bytes v = list.Value();
        list_.assign(v.begin(), v.end());
    } else if (list.DataSize() > 0 && list.DataSize() <= kMaxListBytes) {
        list_ = ctx.ReadAttributeValue(list);
        list_.resize(std::min<std::size_t>(list_.size(), static_cast<std::size_t>(list.DataSize())));
    }
    const core::Bytes l(list_);
    // Entry: type, entry length, name length and offset, lowest VCN, record reference, attribute id,
    // name. The walk ends at the first entry that is not whole.
    for (std::size_t p = 0; p + 0x1A <= l.size();) {
        const std::uint32_t type = core::ReadLeOr<std::uint32_t>(l, p, 0);
        const std::uint16_t len = core::ReadLeOr<std::uint16_t>(l, p + 4, 0);
        const std::size_t units = l[p + 6], nameAt = l[p + 7];
        if (type == 0 || type == 0xFFFFFFFF || len < 0x1A || len > l.size() - p ||
            (units > 0 && nameAt + 2 * units > len))
            break;
        Piece piece{static_cast<std::uint16_t>(type),
                    units ? l.subspan(p + nameAt, 2 * units) : core::Bytes{},
                    core::ReadLeOr<std::int64_t>(l, p + 8, 0), std::nullopt};
        const std::uint64_t ref = core::ReadLeOr<std::uint64_t>(l, p + 0x10, 0);
        const std::uint16_t id = core::ReadLeOr<std::uint16_t>(l, p + 0x18, 0);
        const FileRecord* holder = (ref & kRecordMask) == number ? &base_ : Extension(ctx, ref, number);
        if (holder)
            piece.Found = holder->FindIf([&](const Attribute& a) {
                return a.Type() == piece.Type && AttributeId(a) == id &&
                       SameName(AttributeName(a), piece.Name) &&
                       (a.NonResident() ? a.LowestVcn() : 0) == piece.LowestVcn;
            });
        pieces_.push_back(piece);
        p += len;
    }
}

const FileRecord* FileAttributes::Extension(MftContext& ctx, std::uint64_t reference, std::uint32_t number) {
    const std::uint64_t n = reference & kRecordMask;
    if (n > 0xFFFFFFFF) return nullptr;
    const auto at = std::find(extNumbers_.begin(), extNumbers_.end(), static_cast<std::uint32_t>(n));
    if (at != extNumbers_.end()) {
        const auto& r = ext_[static_cast<std::size_t>(at - extNumbers_.begin())];
        return r && SequenceFits(r->Sequence(), reference) ? &*r : nullptr;
    }
    if (extNumbers_.size() >= kMaxExtensions) return nullptr;
    auto rec = ctx.ReadFileRecord(static_cast<std::int64_t>(n));
    // Still this file's: in use as the base is (a deleted file's are free), naming this base record,
    // and the record the list knew.
    if (rec && ((rec->Flags() & kRecordInUse) != (base_.Flags() & kRecordInUse) ||
                (rec->BaseReference() & kRecordMask) != number ||
                !SequenceFits(base_.Sequence(), rec->BaseReference())))
        rec.reset();
    extNumbers_.push_back(static_cast<std::uint32_t>(n));
    ext_.push_back(std::move(rec));
    const auto& r = ext_.back();
    return r && SequenceFits(r->Sequence(), reference) ? &*r : nullptr;
}

std::vector<core::Bytes> FileAttributes::StreamNames() const {
    std::vector<core::Bytes> names;
    auto add = [&names](std::uint16_t type, core::Bytes name) {
        if (type == kAttrData && !name.empty() &&
            std::none_of(names.begin(), names.end(), [&](core::Bytes n) { return SameName(n, name); }))
            names.push_back(name);
    };
    if (!hasList_)
        base_.FindIf([&](const Attribute& a) {
            add(a.Type(), AttributeName(a));
            return false;
        });
    for (const Piece& p : pieces_)
        add(p.Type, p.Name);
    return names;
}

std::optional<DataStream> FileAttributes::Data(core::Bytes name) const {
    DataStream s;
    auto start = [&s](const Attribute& first) {
        s.NonResident = first.NonResident();
        s.Flags = first.Flags();
        if (s.NonResident) {
            s.DataSize = first.DataSize();
        } else {
            s.Value = first.Value();
            s.DataSize = static_cast<std::int64_t>(s.Value.size());
        }
    };
    if (!hasList_) {
        // One record: its first attribute of the name is the stream, as it stands.
        const auto a = base_.FindIf(
            [&](const Attribute& x) { return x.Type() == kAttrData && SameName(AttributeName(x), name); });
        if (!a) return std::nullopt;
        start(*a);
        if (s.NonResident) {
            s.Runs = a->Runs();
            s.LowestVcn = a->LowestVcn();
            s.HighestVcn = a->HighestVcn();
        }
        return s;
    }
    std::vector<const Piece*> pieces;
    for (const Piece& p : pieces_)
        if (p.Type == kAttrData && SameName(p.Name, name)) pieces.push_back(&p);
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Piece* a, const Piece* b) { return a->LowestVcn < b->LowestVcn; });
    // The size and the kind of the stream are the first piece's: without it nothing is known.
    if (pieces.empty() || pieces[0]->LowestVcn != 0 || !pieces[0]->Found) return std::nullopt;
    const Attribute& first = *pieces[0]->Found;
    start(first);
    if (!s.NonResident) return s;
    // Pieces join where the one before ended. What no piece found covers, up to the clusters the
    // first piece allocates, belongs to a lost piece (or to a list that is no longer whole).
    constexpr std::int64_t kMaxClusters = std::int64_t{1} << 40;
    std::int64_t end = 0;
    auto lose = [&](std::int64_t upTo) {
        upTo = std::min(upTo, kMaxClusters);
        if (upTo <= end) return;
        s.Runs.push_back(Run{end, upTo - end, kLostLcn});
        s.PartlyLost = true;
        end = upTo;
    };
    for (const Piece* p : pieces) {
        if (!p->Found) {
            s.PartlyLost = true;
            continue;
        }
        const Attribute& a = *p->Found;
        if (!a.NonResident() || a.LowestVcn() < end || a.HighestVcn() < a.LowestVcn()) continue; // damage
        lose(a.LowestVcn());
        const std::int64_t limit = a.HighestVcn() >= kMaxClusters ? kMaxClusters : a.HighestVcn() + 1;
        for (const Run& r : a.Runs()) {
            if (r.Vcn != end || end >= limit) break;
            const std::int64_t n = std::min(r.Length, limit - end);
            s.Runs.push_back(Run{end, n, r.Lcn});
            end += n;
        }
    }
    const std::int64_t allocated = std::max<std::int64_t>(first.AllocatedSize(), 0);
    lose(allocated / clusterBytes_ + (allocated % clusterBytes_ != 0));
    s.LowestVcn = 0;
    s.HighestVcn = end - 1;
    return s;
}

} // namespace kv::ntfs

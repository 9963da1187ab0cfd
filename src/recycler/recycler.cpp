#include "recycler/recycler.h"

#include "core/startup.h"
#include "core/text.h"

#include <memory>

namespace kv::recycler {

std::string RecycleFolderName;

void InitRecycleFolderName() {
    if (core::PlatformFamily == 1)
        RecycleFolderName = "RECYCLED";
    else if (core::WindowsVersion < 600)
        RecycleFolderName = "RECYCLER";
    else
        RecycleFolderName = "$Recycle.bin";
}

bool IsRecyclerPath(std::string_view path) {
    std::string_view first = path;
    if (const auto colon = path.find(':'); colon != std::string_view::npos)
        first = colon + 2 <= path.size() ? path.substr(colon + 2) : std::string_view{}; // skip ":\"
    if (const auto slash = first.find('\\'); slash != std::string_view::npos) first = first.substr(0, slash);
    // Before start-up has named the folder, the drive root itself would match the empty name.
    if (RecycleFolderName.empty() || first.size() != RecycleFolderName.size()) return false;
    for (std::size_t i = 0; i < first.size(); ++i)
        if (core::UpperAscii(first[i]) != RecycleFolderName[i]) return false;
    return true;
}

namespace {

constexpr std::size_t kAnsiPathOffset = 0x000;
constexpr std::size_t kAnsiPathBytes = 260;
constexpr std::size_t kIndexOffset = 0x104;
constexpr std::size_t kDriveOffset = 0x108;
constexpr std::size_t kDeletedOffset = 0x10C;
constexpr std::size_t kSizeOffset = 0x114;
constexpr std::size_t kWidePathOffset = 0x118;
constexpr std::size_t kWidePathBytes = 520;

// The 8-bit paths of INFO files are in the ANSI code page of the system that deleted the file;
// the volume does not say which. Western European is the most common one.
constexpr const char* kIndexCodePage = "CP1252";

// The text of a fixed field up to its zero terminator (a field without one ends at the field's
// end), as UTF-8.
std::string AnsiPath(core::Bytes field) {
    std::size_t n = 0;
    while (n < field.size() && field[n] != 0)
        ++n;
    return core::CodePageToUtf8(std::string_view(reinterpret_cast<const char*>(field.data()), n),
                                kIndexCodePage);
}

bool SameAsciiNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (core::UpperAscii(a[i]) != core::UpperAscii(b[i])) return false;
    return true;
}

} // namespace

std::string WideField(core::Bytes field) {
    std::size_t n = 0;
    while (n + 1 < field.size() && (field[n] != 0 || field[n + 1] != 0))
        n += 2;
    return core::WideToAnsiLe(field.first(n));
}

void TRecycler::Clear() {
    list_.clear();
    deletedAt_.clear();
    RecordSize = 0;
}

void TRecycler::LoadIndex(core::Bytes file) {
    Clear();
    const auto version = core::ReadLe<std::uint32_t>(file, 0);
    const auto recordSize = core::ReadLe<std::int32_t>(file, 12);
    if (!version || !recordSize || (*version != 5 && *version != 0)) return;
    RecordSize = *recordSize;
    // Any size but 280 is read with the 800-byte layout; a shorter stride would make records
    // overlap, and 0 or less would never move on, so such a file is taken as damaged.
    if (RecordSize != kAnsiRecordSize && RecordSize < kWideRecordSize) return;
    const bool ansi = RecordSize == kAnsiRecordSize;
    const auto stride = static_cast<std::size_t>(RecordSize);
    const std::size_t used = ansi ? kAnsiRecordSize : kWideRecordSize;
    try {
        // Only whole records count: a cut-off last record would be read from bytes it never had.
        for (std::size_t at = kIndexHeaderSize; at <= file.size() && file.size() - at >= used;) {
            const core::Bytes rec = file.subspan(at, used);
            const std::string path = ansi ? AnsiPath(rec.subspan(kAnsiPathOffset, kAnsiPathBytes))
                                          : WideField(rec.subspan(kWidePathOffset, kWidePathBytes));
            AddEntry(core::ReadLeOr<std::int32_t>(rec, kIndexOffset, 0),
                     core::ReadLeOr<std::int32_t>(rec, kDriveOffset, 0), path,
                     core::ReadLeOr<std::uint32_t>(rec, kSizeOffset, 0),
                     core::ReadLeOr<std::int64_t>(rec, kDeletedOffset, 0));
            if (file.size() - at < stride) break;
            at += stride;
        }
    } catch (...) {
        // Out of memory: keep what was read so far.
    }
}

void TRecycler::AddEntry(std::int32_t index, std::int32_t /*drive*/, std::string_view path, std::int64_t size,
                         std::int64_t deletedAt) {
    try {
        std::string e = std::to_string(index);
        e += '=';
        e += std::to_string(size);
        e += ',';
        e += path;
        deletedAt_.reserve(list_.size() + 1);
        list_.push_back(std::move(e));
        deletedAt_.push_back(deletedAt);
    } catch (...) {
    }
}

std::optional<std::size_t> TRecycler::FindEntry(std::string_view indexText) const {
    for (std::size_t i = 0; i < list_.size(); ++i) {
        const std::string& e = list_[i];
        const auto eq = e.find('=');
        if (eq != std::string::npos && SameAsciiNoCase(std::string_view(e).substr(0, eq), indexText))
            return i;
    }
    return std::nullopt;
}

std::string TRecycler::PathOf(std::size_t entry) const {
    try {
        if (entry >= list_.size()) return {};
        const std::string& e = list_[entry];
        // The size holds no comma, so the first one ends it; the path may hold more.
        const auto comma = e.find(',', e.find('='));
        return comma == std::string::npos ? std::string() : e.substr(comma + 1);
    } catch (...) {
    }
    return {};
}

std::int64_t TRecycler::DeletedAt(std::size_t entry) const {
    return entry < deletedAt_.size() ? deletedAt_[entry] : 0;
}

std::string TRecycler::FindPath(std::string_view indexText) const {
    const auto entry = FindEntry(indexText);
    return entry ? PathOf(*entry) : std::string();
}

std::optional<std::size_t> TRecycler::StorageEntry(std::string_view storageName) const {
    if (storageName.empty()) return std::nullopt;
    // The FAT engine shows a deleted entry's lost first character as "_".
    const char first = storageName[0] == '_' ? 'd' : core::LowerAscii(storageName[0]);
    if (first != 'd') return std::nullopt;
    // The second character is the drive letter; the index number follows it.
    char digits[30];
    std::size_t n = 0;
    for (std::size_t i = 2; i < storageName.size() && n < sizeof digits; ++i) {
        if (storageName[i] < '0' || storageName[i] > '9') break;
        digits[n++] = storageName[i];
    }
    return FindEntry(std::string_view(digits, n));
}

std::string TRecycler::FormerPath(std::string_view storageName) const {
    const auto entry = StorageEntry(storageName);
    return entry ? PathOf(*entry) : std::string();
}

RecyclerLookup::RecyclerLookup(IndexReader reader) : reader_(std::move(reader)) {}

RecyclerLookup::~RecyclerLookup() = default;

void RecyclerLookup::LoadFolderIndex(const core::TDeletedFile& rec) {
    try {
        if (!index_) index_ = std::make_unique<TRecycler>();
        index_->Clear();
        if (!reader_) return;
        const auto bytes = reader_(rec, core::PlatformFamily == 1 ? "INFO" : "INFO2");
        if (bytes) index_->LoadIndex(*bytes);
    } catch (...) {
        // An unreadable index leaves the folder's files under their storage names.
    }
}

void RecyclerLookup::Restore(core::TDeletedFile& rec) {
    try {
        const std::string_view folder = core::Text(rec.Path);
        // No folder, nothing to look in (and "" is also the state before the first load).
        if (folder.empty()) return;
        if (folder != lastFolder_) {
            // Set first, so that a folder whose index fails is not tried again for its next file.
            lastFolder_.assign(folder);
            LoadFolderIndex(rec);
        }
        if (!index_) return;
        const auto entry = index_->StorageEntry(core::Text(rec.Name));
        if (!entry) return;
        const std::string former = index_->PathOf(*entry);
        const auto cut = former.find_last_of("\\:");
        // A former path needs both a folder and a name; anything else came from a damaged record.
        if (cut == std::string::npos || cut + 1 == former.size()) return;
        const core::PStr path = core::StorePath(std::string_view(former).substr(0, cut + 1));
        const core::PStr name = core::StoreText(std::string_view(former).substr(cut + 1));
        rec.Path = path;
        rec.Name = name;
        if (const std::int64_t at = index_->DeletedAt(*entry); at > 0)
            core::SetDeletedTime(rec, core::FileTimeToLocal(at));
    } catch (...) {
    }
}

} // namespace kv::recycler

// Gives files found in a recycle-bin folder back the name and folder they had
// before they were recycled, from the folder's INFO or INFO2 index file.
//
// Index files come off a scanned, possibly damaged volume: every field is read
// through the bounds-checked helpers, and a file that does not hold together
// gives no entries. No exception leaves this interface.
#pragma once

#include "core/bytes.h"
#include "core/tables.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::recycler {

// The recycle-bin folder name of the running system; empty until InitRecycleFolderName.
extern std::string RecycleFolderName;

// "RECYCLED" on the 9x family, "RECYCLER" on NT before 6.0, "$Recycle.bin" from 6.0 on.
void InitRecycleFolderName();

// True when the path's first folder below the drive, in upper case, is RecycleFolderName.
bool IsRecyclerPath(std::string_view path);

// Index file layout (see docs/formats/info2.md).
constexpr std::size_t kIndexHeaderSize = 20;
constexpr std::int32_t kAnsiRecordSize = 280; // 8-bit path
constexpr std::int32_t kWideRecordSize = 800; // UTF-16 path

class TRecycler {
  public:
    // Empties the entries and forgets the record size.
    void Clear();
    // Fills the entries from an index file's bytes. A file with a version other than 5 or 0,
    // or with a record size that is neither 280 nor at least 800, gives no entries.
    void LoadIndex(core::Bytes file);
    // Adds index + "=" + size + "," + path, and the deletion time (100 ns units since 1601, UTC;
    // 0 when unknown). The drive number is not kept.
    void AddEntry(std::int32_t index, std::int32_t drive, std::string_view path, std::int64_t size,
                  std::int64_t deletedAt = 0);
    // The path of the first entry whose index text equals `indexText` (ASCII case-insensitive), or "".
    std::string FindPath(std::string_view indexText) const;
    // The former full path of a storage name such as Dc12.doc (or _C12.DOC), or "".
    std::string FormerPath(std::string_view storageName) const;
    // The entry FormerPath reads, by its position; nullopt when there is none.
    std::optional<std::size_t> StorageEntry(std::string_view storageName) const;
    std::string PathOf(std::size_t entry) const;
    std::int64_t DeletedAt(std::size_t entry) const;

    const std::vector<std::string>& Entries() const { return list_; }

    // The record size from the header of the last index loaded.
    std::int32_t RecordSize = 0;

  private:
    std::optional<std::size_t> FindEntry(std::string_view indexText) const;

    std::vector<std::string> list_;
    std::vector<std::int64_t> deletedAt_; // beside list_, one per entry
};

// The UTF-16 text of a fixed field up to its zero unit (or the field's end), as UTF-8.
std::string WideField(core::Bytes field);

// How the lookup reads a recycle folder's index file: the volume is usually not mounted,
// so the scanning engine reads it from the volume itself. Given the found record (its Path and
// ParentId name the folder) and the index file name ("INFO" or "INFO2"), it returns the file's
// bytes, or nullopt when it cannot be read.
using IndexReader = std::function<std::optional<std::vector<std::uint8_t>>(const core::TDeletedFile& rec,
                                                                           std::string_view indexName)>;

// The former names of one drive's recycled records, looked up in their folder's INFO/INFO2 as a
// scan meets them. An engine makes one per drive scan and gives it the records it finds there.
class RecyclerLookup {
  public:
    explicit RecyclerLookup(IndexReader reader);
    ~RecyclerLookup();
    RecyclerLookup(const RecyclerLookup&) = delete;
    RecyclerLookup& operator=(const RecyclerLookup&) = delete;

    // May replace rec.Name and rec.Path (and give the deletion time) for a record in a recycle
    // folder. The folder's index is read once, when the folder differs from the previous record's.
    void Restore(core::TDeletedFile& rec);

  private:
    void LoadFolderIndex(const core::TDeletedFile& rec);

    IndexReader reader_;
    std::unique_ptr<TRecycler> index_;
    std::string lastFolder_;
};

} // namespace kv::recycler

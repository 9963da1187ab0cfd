// The folders a directory walk meets (FAT and exFAT), and the record paths built from them.
// Every folder on the path of a found file goes into the drive's folder list, which the folder
// tree is built from; folders that lead to no file stay out of it.
#pragma once

#include "core/tables.h"
#include "core/work_sink.h"
#include "recycler/recycle_bin.h"
#include "recycler/recycler.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::fat {

class ScanFolders {
  public:
    ScanFolders(std::int32_t drive, core::WorkSink& sink);

    // Adds a folder and returns its id: its index + 5, so that the first folder, the root, is 5.
    std::int32_t Add(std::string name, std::int32_t parentId, bool deleted);
    std::size_t Count() const { return folders_.size(); }
    // The index of a folder id, or -1 when there is no such folder.
    std::int64_t IndexOf(std::int32_t id) const;

    // The record path of a folder: "C:\" and the names of at most 20 innermost folders. Every folder
    // on the way up is put into the drive's folder list, so the folder tree can reach each one.
    core::PStr Path(std::int32_t id);
    // The same path as text, listing nothing (for messages).
    std::string Text(std::int32_t id) const;

  private:
    struct Folder {
        std::int32_t ParentId;
        std::string Name;
        bool Deleted;
        bool Listed = false; // copied into the drive's folder list
        bool PathBuilt = false;
        core::PStr PathText = {};
    };
    Folder* At(std::int32_t id);

    std::int32_t drive_;
    const core::TDriveInfo& info_;
    core::WorkSink& sink_;
    std::vector<Folder> folders_;
};

// Runs a FAT or exFAT walk with both recycle bins' names: INFO/INFO2 files looked up as the walk
// meets recycled records, then the $I files of $Recycle.Bin for the records this walk found.
// The scanner gives Run(lookup), LiveFile(folderId, name, maxBytes) and FoundFile(record, maxBytes).
template <class Scanner>
void RunWithRecycleBins(Scanner& scanner, std::int32_t drive, core::WorkSink& sink) {
    constexpr std::uint32_t kMaxIndexFileBytes = 16u << 20;
    const std::int32_t first = sink.RecordCount();
    {
        recycler::RecyclerLookup names([&scanner](const core::TDeletedFile& rec, std::string_view name) {
            return scanner.LiveFile(rec.ParentId, name, kMaxIndexFileBytes);
        });
        scanner.Run(names);
    }
    recycler::RestoreRecycleBinNames(drive, first,
                                     {[&scanner](std::int32_t folder, std::string_view name) {
                                          return scanner.LiveFile(folder, name, recycler::kMaxInfoFileBytes);
                                      },
                                      [&scanner](const core::TDeletedFile& rec) {
                                          return scanner.FoundFile(rec, recycler::kMaxInfoFileBytes);
                                      }});
}

} // namespace kv::fat

// The recycle bin of Windows Vista and later: a recycled file or folder is moved to
// `$Recycle.Bin\<SID>\$R<6 chars><.ext>`, and a companion `$I<same 6 chars><.ext>` in the same
// folder holds its original full path, size and deletion time. When the bin is emptied both are
// deleted. This gives the found `$R` files (and the files found below a `$R` folder) back their
// original names and folders from the `$I` files, deleted or live.
//
// `$I` files come off a scanned, possibly damaged volume: a file that does not hold together is
// ignored and the `$R` name is kept. No exception leaves this interface.
#pragma once

#include "core/bytes.h"
#include "core/tables.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::recycler {

// What a `$I` file says (see docs/formats/recycle-bin.md).
struct RecycleInfo {
    std::string Path;           // original full path, UTF-8 ("C:\Users\Zid\report.docx")
    std::int64_t Size = 0;      // original size in bytes (of a folder: of everything in it)
    std::int64_t DeletedAt = 0; // deletion time, 100 ns units since 1601 (UTC)
};

constexpr std::size_t kInfoHeaderSize = 0x18;     // version, size, deletion time
constexpr std::size_t kInfoV1PathBytes = 520;     // version 1: a fixed UTF-16 field
constexpr std::size_t kInfoV2LengthOffset = 0x18; // version 2: path length in UTF-16 units, NUL included
constexpr std::size_t kInfoV2PathOffset = 0x1C;
// Longest `$I` file worth reading: a version-2 path of 32,767 units.
constexpr std::uint32_t kMaxInfoFileBytes = static_cast<std::uint32_t>(kInfoV2PathOffset) + 2 * 32768;

// The contents of a `$I` file; nullopt when it is damaged: too short for its version, a version
// other than 1 or 2, a path length past the end of the file, or an empty path.
std::optional<RecycleInfo> ReadRecycleInfo(core::Bytes file);

// True for the bin folder's name, `$Recycle.Bin` in any case, also with its first letter lost to
// a FAT deletion ("_RECYCLE.BIN").
bool IsRecycleBinName(std::string_view name);

// The part a `$R` (or `$I`) name shares with its companion, in upper case: what follows the two
// letters (the 6 characters and the extension), or "" when the name is not such a name. A FAT
// deletion shows the lost `$` as `_`.
std::string RecycleKey(std::string_view name, char kind);

// How the scanning engine reads `$I` files. Both return nullopt when the file cannot be read.
struct RecycleBinReader {
    // The live file `name` in the folder `folderId` (a TFolderItem id of the scanned drive).
    std::function<std::optional<std::vector<std::uint8_t>>(std::int32_t folderId, std::string_view name)>
        LiveFile;
    // The data of a record this scan found (a deleted `$I` file).
    std::function<std::optional<std::vector<std::uint8_t>>(const core::TDeletedFile& rec)> FoundFile;
};

// Called by an engine after its scan of drive `drive`, for the records it appended from `first`
// on: each `$R` file in a `$Recycle.Bin\<SID>\` folder gets the name and folder of its original
// path, each record below a `$R` folder the original folder in place of `$Recycle.Bin\<SID>\$R...`,
// and both the deletion time. ParentId and the other fields stay, as with INFO2.
void RestoreRecycleBinNames(std::int32_t drive, std::int32_t first, const RecycleBinReader& reader);

} // namespace kv::recycler

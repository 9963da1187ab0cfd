// The undelete driver: writes a recovered copy of every checked record into the target folder.
//
// Names and folders come from the scanned volume and are hostile: every piece is made safe
// (OutputComponent) so that no output path can leave the target folder.
#pragma once

#include "core/tables.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kv::drivers {

enum UndeleteResult : std::int32_t {
    kUndeleted = 0,
    kUndeleteStopped = 1,
    kMftNotLoaded = 2,
    kWriteFailed = 3,
    kCreateFailed = 4,
    kUnsupportedFs = 5,
    kReadFailed = 6,
};

// Runs the batch over every checked record in table order; returns CheckedTotal afterwards.
// `failures`, when given, receives the number of files that were not written whole.
std::int64_t UndeleteBatch(std::int32_t* failures = nullptr);
// Writes one record below Settings().TargetFolder; returns a result code and logs its status line.
std::int32_t UndeleteFile(core::TDeletedFile& rec, bool keepFolders);

// Its text without one final "\" or "/".
std::string ExcludeTrailingSeparator(std::string_view s);

// True when writing into `target` could overwrite what the first `count` checked records still
// hold: the target folder lies on the block device (or a partition of the disk) they were found on.
bool TargetOnSourceDrive(std::int32_t count, const std::string& target);

// A name or folder name from a volume as one safe path component: never empty, ".", ".." or
// containing "/" or NUL.
std::string OutputComponent(std::string_view name);
// The output folder and file for a record, below `target` (both "/"-separated).
struct OutputPlace {
    std::string Folder;
    std::string File;
};
OutputPlace OutputPathFor(const core::TDeletedFile& rec, std::string_view target, bool keepFolders);

} // namespace kv::drivers

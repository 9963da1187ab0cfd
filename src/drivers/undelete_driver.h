// The undelete driver: writes a recovered copy of every checked record into the target folder.
//
// Names and folders come from the scanned volume and are hostile: every piece is made safe
// (OutputComponent) so that no output path can leave the target folder.
#pragma once

#include "core/engine_result.h"
#include "core/tables.h"
#include "core/work_sink.h"
#include "volume/engine.h"
#include "volume/volume.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace kv::drivers {

using core::kCreateFailed;
using core::kMftNotLoaded;
using core::kReadFailed;
using core::kUndeleted;
using core::kUndeleteStopped;
using core::kUnsupportedFs;
using core::kWriteFailed;
using core::UndeleteResult;

// The volumes an undelete batch reads, each opened once (with what its engine's extraction needs:
// geometry, tables, the MFT context) and kept for every record of that volume until the batch ends.
class BatchVolumes {
  public:
    BatchVolumes() = default;
    BatchVolumes(const BatchVolumes&) = delete;
    BatchVolumes& operator=(const BatchVolumes&) = delete;
    ~BatchVolumes();

    // Writes the record's data to `out` through its drive's session (opened on first use; a volume
    // that cannot be opened is reported once and fails every record of it).
    core::EngineResult Extract(const core::TDeletedFile& rec, std::ostream& out, core::WorkSink& sink);
    // Counts a file written whole from drive `drive`, for the figures.
    void CountWritten(std::int32_t drive, std::int64_t bytes);

  private:
    struct Open {
        std::unique_ptr<volume::Volume> Volume;
        std::unique_ptr<volume::ExtractSession> Session;
        core::EngineResult Failure;
        std::uint64_t Files = 0, Bytes = 0;
        std::chrono::steady_clock::time_point Started;
    };
    std::map<std::int32_t, Open> open_;
};

// Runs the batch over every checked record in table order; returns CheckedTotal afterwards.
// `failures`, when given, receives the number of files that were not written whole.
std::int64_t UndeleteBatch(std::int32_t* failures = nullptr);
// Writes one record below Settings().TargetFolder; returns a result code and logs its status line.
// `volumes` is the batch's; without it the record's volume is opened for this file alone.
std::int32_t UndeleteFile(core::TDeletedFile& rec, bool keepFolders, BatchVolumes* volumes = nullptr);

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

// The undelete driver: writes a recovered copy of every checked record into the target folder.
//
// Names and folders come from the scanned volume and are hostile: every piece is made safe
// (OutputComponent), and the writing below the target never follows a link (core/file_output.h),
// so that nothing is written outside the target folder and nothing in it is replaced.
#pragma once

#include "core/engine_result.h"
#include "core/file_output.h"
#include "core/tables.h"
#include "core/work_sink.h"
#include "drivers/recovery_manifest.h"
#include "volume/engine.h"
#include "volume/volume.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kv::drivers {

using core::kAlreadyRecovered;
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

// What a batch is given beside the settings.
struct UndeleteOptions {
    // Who the files and folders written are given to (the user behind sudo); none keeps the writer's.
    std::optional<core::FileOwner> Owner;
    // Called with every row of the manifest as it is written.
    std::function<void(const ManifestRow&)> OnRow;
    // The system calls the writing goes through; null for the real ones.
    core::OutputSys* Sys = nullptr;
};

// What a batch did.
struct UndeleteSummary {
    std::int32_t Files = 0;        // in the batch
    std::int32_t Written = 0;      // written whole
    std::int32_t AlreadyThere = 0; // found identical in the target
    std::int32_t Failed = 0;       // not written whole (stopped ones included)
    std::int64_t BytesWritten = 0;
    std::string Manifest; // full path; empty when none was written
};

// Runs the batch over every checked record in table order into Settings().TargetFolder (folders
// kept as Settings().KeepFolders says, times as Settings().RestoreTimes says); returns
// CheckedTotal afterwards.
std::int64_t UndeleteBatch(const UndeleteOptions& options, UndeleteSummary* summary = nullptr);
// The same with default options. `failures`, when given, receives the number of files that were
// not written whole.
std::int64_t UndeleteBatch(std::int32_t* failures = nullptr);
// Writes one record below Settings().TargetFolder, as a batch of its own without a manifest;
// returns a result code and logs its status line.
std::int32_t UndeleteFile(core::TDeletedFile& rec, bool keepFolders);

// Its text without one final "\" or "/".
std::string ExcludeTrailingSeparator(std::string_view s);

// A name or folder name from a volume as one safe path component: never empty, ".", ".." or
// containing "/" or NUL.
std::string OutputComponent(std::string_view name);
// The folders (each one safe component) and the name a record is to be written as, below the target.
struct OutputParts {
    std::vector<std::string> Folders;
    std::string Name;
};
OutputParts OutputPartsFor(const core::TDeletedFile& rec, bool keepFolders);
// The same as paths below `target` (both "/"-separated), before any clash in the target renames them.
struct OutputPlace {
    std::string Folder;
    std::string File;
};
OutputPlace OutputPathFor(const core::TDeletedFile& rec, std::string_view target, bool keepFolders);

} // namespace kv::drivers

// Runs an engine the way the drivers do: the drive's volume opened once, and the sink over
// whatever host and status sink the test installed. Results come back as the drivers' codes.
#pragma once

#include "core/engine_result.h"
#include "core/tables.h"
#include "core/work_sink.h"
#include "volume/engine.h"
#include "volume/volume.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

namespace kv::test {

// The drive attached last (the builders' Attach returns the same index).
inline std::int32_t LastDrive() {
    return static_cast<std::int32_t>(core::DriveTable.size()) - 1;
}

// Volumes opened by a test stay open until the program ends: an MFT context or a reader may
// still refer to one.
inline volume::Volume* KeepOpen(char letter) {
    static std::vector<std::unique_ptr<volume::Volume>> open;
    int error = 0;
    auto v = volume::Volume::Open(letter, error);
    if (!v) return nullptr;
    open.push_back(std::move(v));
    return open.back().get();
}

// A scan of drive `drive` through `engine`: true when the volume was read (also when stopped).
inline bool ScanWith(const volume::FsEngine& engine, std::int32_t drive = LastDrive()) {
    const char letter = core::DriveTable[static_cast<std::size_t>(drive)].Letter;
    int error = 0;
    auto v = volume::Volume::Open(letter, error);
    if (!v) return false;
    core::HostSink sink = core::HostSink::Current();
    const core::EngineResult r = engine.Scan(*v, drive, sink);
    return r.Code == core::Outcome::Found || r.Code == core::Outcome::Stopped;
}

// The undelete code of extracting `rec` alone through `engine` (6 when its volume cannot be opened).
inline int ExtractWith(const volume::FsEngine& engine, const core::TDeletedFile& rec, std::ostream& out,
                       core::EngineResult* full = nullptr) {
    if (rec.DriveIndex < 0 || static_cast<std::size_t>(rec.DriveIndex) >= core::DriveTable.size())
        return core::kReadFailed;
    int error = 0;
    auto v = volume::Volume::Open(core::DriveTable[static_cast<std::size_t>(rec.DriveIndex)].Letter, error);
    if (!v) return core::kReadFailed;
    core::HostSink sink = core::HostSink::Current();
    core::EngineResult r;
    auto session = engine.OpenExtraction(*v, sink, r);
    if (session) r = session->Extract(rec, out, sink);
    if (full) *full = r;
    return core::UndeleteCodeFor(r);
}

} // namespace kv::test

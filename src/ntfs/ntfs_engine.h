// The NTFS engine: finds deleted file records in the master file table, rebuilds their folder
// paths, rates them against the volume's cluster bitmap and copies their data out.
#pragma once

#include "core/bytes.h"
#include "core/engine_result.h"
#include "core/tables.h"
#include "core/work_sink.h"
#include "volume/engine.h"
#include "volume/volume.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace kv::ntfs {

// The engine table's entry for kind 3.
const volume::FsEngine& NtfsEngine();

// Scans drive `drive` (its volume is `volume`). IoError or Corrupt (already reported through the
// sink) when the volume or its MFT cannot be read.
core::EngineResult ScanNtfsVolume(volume::Volume& volume, std::int32_t drive, core::WorkSink& sink);

// Opens the extraction of a volume: its MFT context, read once for every record of a batch.
// Null with `failure` set when the volume or the MFT cannot be read.
std::unique_ptr<volume::ExtractSession> OpenNtfsExtraction(volume::Volume& volume, core::WorkSink& sink,
                                                           core::EngineResult& failure);

// Local date-time of an NTFS time stamp (100 ns units since 1601), with the start-up bias.
double FileTimeToLocal(std::int64_t t);

// Sizes as Windows reports them for an NTFS volume: total clusters and clear bits of $Bitmap
// times the cluster size.
std::optional<volume::VolumeSpace> ReadNtfsSpace(volume::Volume& volume);

// True when `sector0` is an NTFS boot sector.
bool IsNtfsBootSector(core::Bytes sector0);

} // namespace kv::ntfs

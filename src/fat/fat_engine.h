// The FAT engine: finds deleted files on FAT12, FAT16 and FAT32 volumes,
// rates how much of each is intact, and copies their data out.
#pragma once

#include "core/engine_result.h"
#include "core/tables.h"
#include "core/work_sink.h"
#include "volume/engine.h"
#include "volume/volume.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>

namespace kv::fat {

// The engine table's entries for kinds 1 (FAT12/16) and 2 (FAT32).
const volume::FsEngine& FatEngine(std::uint8_t kind);

// Scans drive `drive` (its volume is `volume`): appends a record per deleted file (and per file
// inside a deleted folder) of non-zero size, and the folders on their paths. IoError or Corrupt
// (already reported through the sink) when the boot sector or the root folder cannot be read.
core::EngineResult ScanFatVolume(volume::Volume& volume, std::int32_t drive, core::WorkSink& sink);

// The conflict pass after a drive's scan: a cluster claimed by several deleted files goes to the
// most recently dated one; older files lose the share of clusters a newer one took.
void ResolveClusterConflicts(std::int32_t driveIndex);

// Opens the extraction of a volume of `kind`: the geometry and the allocation table, read once.
// Null with `failure` set when the boot sector cannot be read or is damaged (reported to the sink).
std::unique_ptr<volume::ExtractSession> OpenFatExtraction(volume::Volume& volume, std::uint8_t kind,
                                                          core::WorkSink& sink, core::EngineResult& failure);

// Sizes as Windows reports them for a FAT volume: data clusters and free clusters times the
// cluster size, read from the volume's own boot sector and allocation table.
std::optional<volume::VolumeSpace> ReadFatSpace(volume::Volume& volume, std::uint8_t kind);

// True when `sector0` is the boot sector of a FAT volume of `kind` (1: FAT12/16, 2: FAT32).
bool IsFatBootSector(core::Bytes sector0, std::uint8_t kind);

} // namespace kv::fat

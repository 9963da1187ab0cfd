// The exFAT engine: finds deleted files on exFAT volumes (every SD card over 32 GB, most sticks),
// rates how much of each is intact and copies their data out. Deleted File entry sets keep their
// whole name, size and times: only the in-use bit of each entry is cleared.
#pragma once

#include "core/engine_result.h"
#include "core/tables.h"
#include "core/work_sink.h"
#include "volume/engine.h"
#include "volume/volume.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace kv::exfat {

// Bits of TDeletedFile::FsFlags on exFAT records.
constexpr std::uint8_t kFlagNoFatChain = 0x01;    // the data is one contiguous run
constexpr std::uint8_t kFlagDirContiguous = 0x02; // the folder holding the entry set is contiguous
constexpr std::uint8_t kFlagValidShort = 0x04;    // the valid data length is below the size
constexpr std::uint8_t kFlagDamagedSet = 0x08;    // checksum or secondary count wrong

// The engine table's entry for kind 4.
const volume::FsEngine& ExfatEngine();

// Scans drive `drive` (its volume is `volume`): a record per deleted file (and per file inside a
// deleted folder) of non-zero size, and the folders on their paths. IoError or Corrupt (already
// reported through the sink) when the volume cannot be read or its boot sectors describe no exFAT
// volume. FAT's cluster-conflict pass runs after it.
core::EngineResult ScanExfatVolume(volume::Volume& volume, std::int32_t drive, core::WorkSink& sink);

// Opens the extraction of an exFAT volume: its boot region, read once; the bitmap when a file
// needs it. Null with `failure` set (and reported) when the boot region cannot be read.
std::unique_ptr<volume::ExtractSession> OpenExfatExtraction(volume::Volume& volume, core::WorkSink& sink,
                                                            core::EngineResult& failure);

// Sizes as Windows reports them: heap clusters and clusters free in the bitmap times the cluster size.
std::optional<volume::VolumeSpace> ReadExfatSpace(volume::Volume& volume);

} // namespace kv::exfat

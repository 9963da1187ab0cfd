// What the exFAT scan and extraction share: opening a volume for one task, rating a file and
// building its cluster list, and reading a live file (recycle-bin index files).
#pragma once

#include "core/engine_result.h"
#include "core/tables.h"
#include "core/work_sink.h"
#include "exfat/exfat_volume.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kv::exfat {

// Reads the boot region of `volume`. Null when it cannot: `failure` then says why, and so does
// `report` when given.
std::unique_ptr<ExfatVolume> OpenForWork(volume::Volume& volume, core::WorkSink* report,
                                         core::EngineResult& failure);

// The share (0..100) of a deleted file's clusters, as the engine's rule finds them, that the
// bitmap shows free, and that cluster list (prepended to the record's nodes, for the conflict
// pass, which settles clusters that several files' rules chose). Needs rec.FirstCluster and rec.Size.
int RateAndChain(ExfatVolume& v, core::TDeletedFile& rec, bool contiguous, const core::WorkSink& sink);

// The bytes of the live file `name` (case ignored) in a folder, at most `maxBytes`.
std::optional<std::vector<std::uint8_t>> ReadLiveFile(ExfatVolume& v, std::uint32_t dirFirst,
                                                      bool dirContiguous, std::uint64_t dirLength,
                                                      std::string_view name, std::uint32_t maxBytes);

} // namespace kv::exfat

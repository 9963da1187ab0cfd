// The FAT directory walk and what it shares with quality rating and extraction.
// Everything the walk may touch: the volume (read-only, through three readers),
// FileTable and the scanned drive's folder list.
#pragma once

#include "core/tables.h"
#include "core/work_sink.h"
#include "fat/fat_layout.h"
#include "fat/fat_table.h"
#include "volume/buffer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv::fat {

// Share (0..100) of a file's clusters, counted from its start, that are still free:
// the unbroken free run at the start cluster against floor(size / cluster) + 1.
int CheckRecoveryQuality(FatTable& table, const FatGeometry& g, std::uint32_t start, std::int64_t size);

// The assumed chain of a deleted file (AssumedChain's rule), prepended to the record's list of runs.
// The walk ends early once the sink's stop flag is set.
void BuildClusterChain(FatTable& table, const FatGeometry& g, core::TDeletedFile& rec, std::uint32_t start,
                       std::int64_t size, const core::WorkSink& sink);

// Bounds the cluster numbers of `g` by the clusters the image holds past its data start.
void HoldToImage(FatGeometry& g, volume::Volume& volume);

// Reads a drive's geometry through `reader`; reports a damaged boot sector to `sink` and returns nullopt.
std::optional<FatGeometry> ReadDriveGeometry(volume::TBuffer& reader, std::uint8_t kind, char letter,
                                             core::WorkSink& sink);

// Bytes of a live file (first entry whose long or short name is `name`, ASCII case ignored) in the
// directory that starts at `dirCluster` (0: the FAT12/16 root region); at most `maxBytes`. Used for
// the recycle bins' index and `$I` files.
std::optional<std::vector<std::uint8_t>> ReadLiveFile(volume::TBuffer& reader, FatTable& table,
                                                      const FatGeometry& g, std::uint32_t dirCluster,
                                                      std::string_view name, std::uint32_t maxBytes);

} // namespace kv::fat

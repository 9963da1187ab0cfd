// The engine table: one entry per file-system kind. The drivers, the preview and drive discovery
// reach the engines only through it, so a file system joins by registering its entry and nothing
// else switches on the kind.
//
// An entry is handed what it works on: the open volume it reads and the sink it reports to. It
// keeps no state of its own between calls.
#pragma once

#include "core/bytes.h"
#include "core/engine_result.h"
#include "core/tables.h"
#include "core/work_sink.h"
#include "volume/volume.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace kv::volume {

// Sizes as Windows reports them: data clusters and free clusters times the cluster size, read from
// the volume's own allocation table or bitmap.
struct VolumeSpace {
    std::int64_t TotalBytes = 0;
    std::int64_t FreeBytes = 0;
    std::int32_t ClusterSize = 0;
};

// What extraction needs of one volume (geometry, tables, the MFT's run list), read once and kept
// for every record of an undelete batch on that volume.
class ExtractSession {
  public:
    virtual ~ExtractSession() = default;
    // Writes the record's data to `out`, strictly forward (nothing written is moved back over), at
    // most its Size bytes. Bytes that cannot be read are written as zeros and counted in Missing.
    virtual core::EngineResult Extract(const core::TDeletedFile& rec, std::ostream& out,
                                       core::WorkSink& sink) = 0;
};

class FsEngine {
  public:
    virtual ~FsEngine() = default;
    virtual std::uint8_t Kind() const = 0;
    // True when `sector0` (512 bytes) is the boot sector of a volume this engine reads.
    virtual bool Probe(core::Bytes sector0) const = 0;
    // The space figures of the volume, from its own structures; reports nothing.
    virtual std::optional<VolumeSpace> ReadSpace(Volume& volume) const = 0;
    // Appends (through the sink) a record for every deleted file of drive `drive`, whose volume
    // is `volume`, and the folders on their paths. Found when the volume was read (also when
    // some of it could not be); the sink has then been told of what went wrong.
    virtual core::EngineResult Scan(Volume& volume, std::int32_t drive, core::WorkSink& sink) const = 0;
    // Opens what extraction needs; null with `failure` set (and reported) when the volume's
    // structures cannot be read.
    virtual std::unique_ptr<ExtractSession> OpenExtraction(Volume& volume, core::WorkSink& sink,
                                                           core::EngineResult& failure) const = 0;
    // A record's bytes for the preview, at most its Size: by default its extraction into memory.
    virtual core::EngineResult ReadPreviewBytes(Volume& volume, const core::TDeletedFile& rec,
                                                std::string& bytes, core::WorkSink& sink) const;
    // True when the drive's records go through FAT's conflict pass after its scan: the engine
    // guesses clusters by FAT's free-cluster rule, so several files may claim the same ones.
    virtual bool NeedsConflictPass() const { return false; }
};

// Adds an entry, replacing one of the same kind. Entries are consulted in the order they came.
void RegisterEngine(const FsEngine& engine);
// The entry of a kind, or null.
const FsEngine* EngineFor(std::uint8_t kind);
// The first entry whose probe accepts the boot sector, or null.
const FsEngine* EngineForBootSector(core::Bytes sector0);

} // namespace kv::volume

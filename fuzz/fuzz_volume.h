// What the volume entry points share: the input attached as an in-memory volume under a drive
// letter, the engine's scan of it, and the copy of what it found, as the drivers would run them
// (no discovery, no driver, no output files).
#pragma once

#include "core/engine_result.h"
#include "core/host.h"
#include "core/tables.h"
#include "core/work_sink.h"
#include "support/recovery_state.h"
#include "volume/engine.h"
#include "volume/source.h"
#include "volume/volume.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <streambuf>
#include <vector>

namespace kv::fuzz {

// An output that keeps nothing but counts what it was given.
class CountingOutput final : public std::streambuf {
  public:
    std::int64_t Bytes = 0;

  protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        Bytes += n;
        return n;
    }
    int overflow(int c) override {
        if (c != EOF) ++Bytes;
        return c == EOF ? 0 : c;
    }
};

// Scans `data` as a volume of `kind` with `engine`, then copies at most `maxFiles` of the files
// found (`afterScan` runs between, as the scan driver's own passes do). A copy never writes more
// than the record's size.
template <class F>
void ScanAndCopy(const volume::FsEngine& engine, std::uint8_t kind, const std::uint8_t* data,
                 std::size_t size, std::int32_t maxFiles, F&& afterScan) {
    test::ResetRecoveryState();
    volume::AttachMemoryVolume('c', std::make_shared<const std::vector<std::uint8_t>>(data, data + size));
    core::TDriveInfo d;
    d.Letter = 'c';
    d.FsKind = kind;
    d.Ticked = true;
    int error = 0;
    if (auto v = volume::Volume::Open('c', error)) {
        if (auto space = engine.ReadSpace(*v)) {
            d.ClusterSize = space->ClusterSize;
            d.TotalBytes = space->TotalBytes;
            d.FreeBytes = space->FreeBytes;
        }
    }
    core::DriveTable.push_back(std::move(d));
    auto v = volume::Volume::Open('c', error);
    if (!v) return;
    core::HostSink sink = core::HostSink::Current();
    engine.Scan(*v, 0, sink);
    afterScan();
    core::EngineResult failure;
    auto session = engine.OpenExtraction(*v, sink, failure);
    for (std::int32_t i = 0; session && i < core::FileCount && i < maxFiles; ++i) {
        const core::TDeletedFile& rec = core::FileTable[i];
        CountingOutput counted;
        std::ostream out(&counted);
        session->Extract(rec, out, sink);
        if (counted.Bytes > rec.Size && rec.Size >= 0) __builtin_trap();
    }
}

} // namespace kv::fuzz

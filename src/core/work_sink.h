// What an engine reports to while it works: the records and folders it finds, its progress, its
// status lines, and the stop flag it polls. The drivers hand one to every engine call; the engines
// reach neither the front end nor the process-wide host by any other way.
#pragma once

#include "core/host.h"
#include "core/tables.h"

#include <atomic>
#include <cstdint>
#include <string_view>

namespace kv::core {

class WorkSink {
  public:
    virtual ~WorkSink() = default;

    // Lets the front end handle pending events (Stop, a window closing), then tells whether the
    // user asked to stop. Called once per unit of work.
    virtual bool Poll() = 0;
    // The stop flag alone, without handling events.
    virtual bool Stopped() const = 0;
    // Progress of the running work, 0..100.
    virtual void Progress(int percent) = 0;
    // A status line (trimmed by whoever shows it).
    virtual void Status(std::string_view text, int level, bool popup) = 0;
    // Bytes an extraction has written: the batch's progress.
    virtual void Written(std::int64_t bytes) = 0;

    // A found record: NewRecord gives a zeroed slot, AddRecord keeps it (a slot not added is
    // reused by the next NewRecord).
    virtual TDeletedFile& NewRecord() = 0;
    virtual void AddRecord() = 0;
    // Records added so far, all drives together.
    virtual std::int32_t RecordCount() const = 0;
    // The same for a folder of drive `drive`'s folder list.
    virtual TFolderItem& NewFolder(std::int32_t drive) = 0;
    virtual void AddFolder(std::int32_t drive) = 0;

    // Units an engine examined (directory entries, MFT records): for the figures of --stats.
    std::uint64_t Examined = 0;
};

// The standard sink: records into FileTable and the drives' folder lists, everything else to a
// host and a status sink, stop from a flag. Written bytes go to BatchDone and, when progress is
// reported, move the progress bar to BatchDone / BatchTotal.
class HostSink : public WorkSink {
  public:
    HostSink(Host& host, StatusSink* status, std::atomic<bool>& stop, bool reportBatchProgress = false)
        : host_(host), status_(status), stop_(stop), reportBatch_(reportBatchProgress) {}
    // The process-wide host, status sink and StopRequested, as the front end installed them.
    static HostSink Current(bool reportBatchProgress = false);

    bool Poll() override;
    bool Stopped() const override { return stop_; }
    void Progress(int percent) override { host_.SetProgress(percent); }
    void Status(std::string_view text, int level, bool popup) override;
    void Written(std::int64_t bytes) override;
    TDeletedFile& NewRecord() override;
    void AddRecord() override { ++FileCount; }
    std::int32_t RecordCount() const override { return FileCount; }
    TFolderItem& NewFolder(std::int32_t drive) override;
    void AddFolder(std::int32_t drive) override;

  private:
    Host& host_;
    StatusSink* status_;
    std::atomic<bool>& stop_;
    bool reportBatch_;
    int lastPercent_ = -1;
};

} // namespace kv::core

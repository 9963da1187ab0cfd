#include "core/work_sink.h"

#include "core/text.h"

#include <cmath>

namespace kv::core {

HostSink HostSink::Current(bool reportBatchProgress) {
    return HostSink(CurrentHost(), CurrentStatusSink(), StopRequested, reportBatchProgress);
}

bool HostSink::Poll() {
    host_.PumpEvents();
    return stop_;
}

void HostSink::Status(std::string_view text, int level, bool popup) {
    if (status_) status_->AddStatusLine(TrimText(text), level, popup);
}

void HostSink::Written(std::int64_t bytes) {
    BatchDone += bytes;
    if (!reportBatch_ || BatchTotal <= 0) return;
    // The bar moves when its rounded value does: a redraw per whole percent, not per cluster.
    const int percent = static_cast<int>(
        std::lround(static_cast<double>(BatchDone) / static_cast<double>(BatchTotal) * 100.0));
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    host_.SetProgress(percent);
}

TDeletedFile& HostSink::NewRecord() {
    TDeletedFile& r = AppendFileRecord();
    r = TDeletedFile{};
    return r;
}

TFolderItem& HostSink::NewFolder(std::int32_t drive) {
    TFolderItem& f = AppendFolderItem(drive);
    f = TFolderItem{};
    return f;
}

void HostSink::AddFolder(std::int32_t drive) {
    ++DriveTable.at(static_cast<std::size_t>(drive)).FolderCount;
}

} // namespace kv::core

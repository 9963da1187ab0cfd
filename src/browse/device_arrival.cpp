#include "browse/device_arrival.h"

#include "browse/file_list.h"
#include "browse/trees.h"
#include "core/host.h"
#include "core/tables.h"
#include "core/text.h"

namespace kv::browse {

namespace {

void Log(std::string_view what, std::string_view names) noexcept {
    try {
        core::ShowStatus(std::string(what) + std::string(names), core::kPlain, false);
    } catch (...) {
        // A status line that cannot be built is lost; the drives are still handled.
    }
}

} // namespace

std::string DriveNamesOf(std::string_view letters) {
    std::string names;
    for (const char c : letters) {
        if (!names.empty()) names += ", ";
        names += core::UpperAscii(c);
        names += ':';
    }
    return names;
}

void TDeviceArrival::OnDeviceArrival(const TDeviceEvent& event) {
    Log("Drive connected: ", event.DriveNames);
    try {
        for (const char c : event.DriveLetters)
            pending_ += core::UpperAscii(c);
    } catch (...) {
    }
    if (core::FileCount == 0 && TakeInNewDrives()) return;
    countdown_ = kArrivalTicks;
}

bool TDeviceArrival::TakeInNewDrives() {
    if (busy_) return false;
    DiscoverDrivesNow();
    for (core::TDriveInfo& d : core::DriveTable) {
        const auto at = pending_.find(core::UpperAscii(d.Letter));
        if (at == std::string::npos) continue;
        pending_.erase(at, 1);
        d.Ticked = true;
    }
    window_.DriveTableChanged();
    return true;
}

void TDeviceArrival::OnTimer() {
    if (countdown_ <= 0 || busy_) return;
    if (--countdown_ == 0) window_.PostRescanPrompt();
}

bool TDeviceArrival::OnRescanPrompt(bool yes) {
    // The question was posted while idle; should a scan have started before it was answered,
    // a Yes must not reach the scan button, which would stop that scan.
    return yes && TakeInNewDrives();
}

void TDeviceArrival::OnDeviceRemoval(const TDeviceEvent& event) {
    Log("Drive removed: ", event.DriveNames);
    if (!busy_) return ApplyRemovals(event.DriveLetters);
    try {
        removals_ += event.DriveLetters;
    } catch (...) {
    }
}

void TDeviceArrival::SetBusy(bool busy) {
    busy_ = busy;
    if (busy_ || removals_.empty()) return;
    const std::string letters = std::move(removals_);
    removals_.clear();
    ApplyRemovals(letters);
}

void TDeviceArrival::ApplyRemovals(std::string_view letters) {
    for (const char c : letters)
        core::RemoveDrive(core::UpperAscii(c));
    // Checked records of a drive that has gone can neither be shown nor recovered: they leave
    // the checked total rather than reach the undelete batch.
    for (std::int32_t i = 0; i < core::FileCount; ++i) {
        core::TDeletedFile& r = core::FileTable[i];
        if (r.DriveIndex >= 0 || r.Checked != 1) continue;
        r.Checked = 0;
        SubtractFromCheckedTotal(r.Size);
    }
    window_.DriveTableChanged();
    window_.RefreshView();
}

} // namespace kv::browse

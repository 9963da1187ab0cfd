// Storage devices that come and go while the program runs, as the window's state machine:
// the window feeds it the notifier's events, its 100 ms timer ticks and the start and end of
// every scan and undelete batch, and does what it is asked through DeviceWindow.
//
// A new drive is ticked at once while nothing has been scanned; otherwise the user is asked,
// about 1.5 s later and only while idle, whether to rescan. A removed drive leaves DriveTable
// and the list at once, or, while a scan or batch runs (which walk DriveTable and hold records
// of it), when that loop ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv::browse {

// One notifier event: the drive letters concerned ("EF") and the same as names ("E:, F:").
struct TDeviceEvent {
    std::string DriveLetters;
    std::string DriveNames;
};

// "E:, F:" for "EF".
std::string DriveNamesOf(std::string_view letters);

// What the machine asks of the window.
class DeviceWindow {
  public:
    virtual ~DeviceWindow() = default;
    // DriveTable changed: rebuild the drive tree without discovery (BuildDriveTree(false)).
    virtual void DriveTableChanged() = 0;
    // Records left the list: rebuild the current view (FileList::RefreshView) and repaint.
    virtual void RefreshView() = 0;
    // Post the rescan question to yourself (user message, code 20).
    virtual void PostRescanPrompt() = 0;
};

// Ticks of the 100 ms timer before the rescan question: about 1.5 s.
constexpr std::int32_t kArrivalTicks = 15;

class TDeviceArrival {
  public:
    explicit TDeviceArrival(DeviceWindow& window) : window_(window) {}

    // "Drive connected: " and the names go to the status log; the letters wait in
    // PendingDrives. With no scan results they are taken in at once; otherwise (or while busy)
    // the countdown is armed again.
    void OnDeviceArrival(const TDeviceEvent& event);
    // "Drive removed: " and the names go to the status log; each drive leaves DriveTable, the
    // checks of its records are cleared, the drive tree and the view are rebuilt. While busy,
    // all of that waits for SetBusy(false).
    void OnDeviceRemoval(const TDeviceEvent& event);
    // Rediscovers the drives and ticks those whose letters are pending (each taking one
    // occurrence off PendingDrives); letters that did not become drives stay pending. False,
    // doing nothing, while a scan or batch runs.
    bool TakeInNewDrives();
    // The 100 ms timer: counts down while idle and posts the question when it reaches 0.
    void OnTimer();
    // The answer to the question. Yes takes the drives in; true when the window should now
    // start a scan of every ticked drive.
    bool OnRescanPrompt(bool yes);
    // A scan or an undelete batch starts (true) or ends (false); its end applies the removals
    // that came in meanwhile.
    void SetBusy(bool busy);

    bool Busy() const { return busy_; }
    const std::string& PendingDrives() const { return pending_; }
    std::int32_t ArrivalCountdown() const { return countdown_; }
    // Letters removed while busy, applied at the end of the loop.
    const std::string& PendingRemovals() const { return removals_; }

  private:
    void ApplyRemovals(std::string_view letters);

    DeviceWindow& window_;
    std::string pending_;
    std::string removals_;
    std::int32_t countdown_ = 0;
    bool busy_ = false;
};

} // namespace kv::browse

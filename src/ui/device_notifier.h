// TComponentUSB: storage devices coming and going, as two events with the drive letters involved.
// A libudev monitor on the "block" subsystem, watched by a QSocketNotifier, feeds it; the events of
// one plug-in (a disk and its partitions, in a burst) come out as one event carrying every letter.
// A device node gets its letter as drive discovery gives it: the letter it already has, else the
// lowest free one, kept for the life of the process.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kv::ui {

// One uevent of a block device, as the monitor reads it.
struct BlockEvent {
    std::string Action;     // "add", "remove", "change"
    std::string DevNode;    // /dev/sdb1
    std::int64_t Bytes = 0; // the device's size now (0: no medium)
};

class TComponentUSB : public QObject {
    Q_OBJECT
  public:
    // Whether a device node is one that discovery offers (not a CD, RAM disk or empty loop device).
    using OfferedTest = std::function<bool(const std::string& devNode)>;

    // Starts the udev monitor; without udev (a container, no netlink) the component stays silent.
    explicit TComponentUSB(QObject* owner = nullptr);
    // No monitor: events come only through HandleBlockEvents (tests). `offered` stands in for discovery.
    TComponentUSB(OfferedTest offered, QObject* owner);
    ~TComponentUSB() override;

    // Drive letters of the last event: bit 0 = A:, bit 1 = B:, ... bit 25 = Z:.
    std::uint32_t UnitMask = 0;
    // "EF" for E: and F:.
    std::string DriveLetters() const;
    // "E:, F:" for E: and F:.
    std::string DriveNames() const;

    // True when the udev monitor runs.
    bool Monitoring() const { return monitor_ != nullptr; }

    // Takes a burst of events: devices that arrived get letters and raise one OnUSBArrival, devices
    // with letters that went away (or lost their medium) raise one OnUSBRemove; removals first.
    void HandleBlockEvents(const std::vector<BlockEvent>& events);

  signals:
    void OnUSBArrival(TComponentUSB* sender);
    void OnUSBRemove(TComponentUSB* sender);

  private:
    struct Monitor;
    void ReadMonitor();
    void Flush();

    OfferedTest offered_;
    std::unique_ptr<Monitor> monitor_;
    std::vector<BlockEvent> burst_;
    QTimer burstTimer_;
};

} // namespace kv::ui

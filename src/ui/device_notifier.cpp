/*
 * Watches udev block-device events and turns them into drive letters that were removed or
 * attached. ReadMonitor drains the monitor socket into burst_ and restarts a single-shot timer.
 * When no event has come for kBurstMs, Flush hands the burst to HandleBlockEvents, which judges
 * each device by its last event. Each non-empty set of letters is reported by setting UnitMask and
 * then emitting OnUSBRemove or OnUSBArrival, removals first. DriveLetters and DriveNames read
 * UnitMask back. The constructor that takes the offered test sets up no udev monitor.
 */
#include "ui/device_notifier.h"

#include "browse/device_arrival.h"
#include "core/tables.h"
#include "volume/discovery.h"
#include "volume/source.h"

#include <QSocketNotifier>

#include <algorithm>
#include <libudev.h>
#include <map>

namespace kv::ui {

namespace {

// The events of one plug-in arrive within a few milliseconds of each other; one pause this long
// ends the burst.
constexpr int kBurstMs = 300;

bool InDriveTable(char letter) {
    return std::any_of(core::DriveTable.begin(), core::DriveTable.end(),
                       [letter](const core::TDriveInfo& d) { return d.Letter == letter; });
}

// The letter of an attached non-memory volume on this device node, or 0 when there is none.
char AttachedLetter(const std::string& devNode) {
    for (const auto& v : volume::AttachedVolumes())
        if (!v.Memory && v.Path == devNode) return v.Letter;
    return 0;
}

// Bit i stands for the i-th lower-case letter, and any other character adds no bit: "ac" gives
// 0b101 = 5.
std::uint32_t MaskOf(const std::string& letters) {
    std::uint32_t mask = 0;
    for (char l : letters)
        if (l >= 'a' && l <= 'z') mask |= 1u << (l - 'a');
    return mask;
}

// The default offered test: the node is one that block-device discovery lists.
bool OfferedByDiscovery(const std::string& devNode) {
    const auto devices = volume::ListBlockDevices();
    return std::any_of(devices.begin(), devices.end(), [&](const auto& d) { return d.Path == devNode; });
}

} // namespace

struct TComponentUSB::Monitor {
    udev* Udev = nullptr;
    udev_monitor* Mon = nullptr;
    std::unique_ptr<QSocketNotifier> Notifier;
    ~Monitor() {
        // The notifier goes first, before the monitor whose descriptor it watches is released.
        Notifier.reset();
        if (Mon) udev_monitor_unref(Mon);
        if (Udev) udev_unref(Udev);
    }
};

// Delegates the timer setup, with discovery's device list as the offered test.
TComponentUSB::TComponentUSB(QObject* owner) : TComponentUSB(OfferedByDiscovery, owner) {
    auto m = std::make_unique<Monitor>();
    m->Udev = udev_new();
    if (m->Udev) m->Mon = udev_monitor_new_from_netlink(m->Udev, "udev");
    if (!m->Mon || udev_monitor_filter_add_match_subsystem_devtype(m->Mon, "block", nullptr) < 0 ||
        udev_monitor_enable_receiving(m->Mon) < 0)
        return; // no udev here: no events, as on a system that cannot deliver them
    const int fd = udev_monitor_get_fd(m->Mon);
    m->Notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m->Notifier.get(), &QSocketNotifier::activated, this, &TComponentUSB::ReadMonitor);
    monitor_ = std::move(m);
}

TComponentUSB::TComponentUSB(OfferedTest offered, QObject* owner)
    : QObject(owner), offered_(std::move(offered)) {
    // start() restarts a running single-shot timer, so each new event pushes the flush out by
    // another 300 ms.
    burstTimer_.setSingleShot(true);
    burstTimer_.setInterval(kBurstMs);
    connect(&burstTimer_, &QTimer::timeout, this, &TComponentUSB::Flush);
}

TComponentUSB::~TComponentUSB() = default;

std::string TComponentUSB::DriveLetters() const {
    std::string s;
    // Bit 0 is 'A': a mask of 5 gives "AC".
    for (int i = 0; i < 26; ++i)
        if (UnitMask & (1u << i)) s += static_cast<char>('A' + i);
    return s;
}

std::string TComponentUSB::DriveNames() const {
    return browse::DriveNamesOf(DriveLetters());
}

void TComponentUSB::ReadMonitor() {
    // The socket is non-blocking: read every event that is waiting.
    while (udev_device* dev = udev_monitor_receive_device(monitor_->Mon)) {
        BlockEvent e;
        if (const char* a = udev_device_get_action(dev)) e.Action = a;
        if (const char* n = udev_device_get_devnode(dev)) e.DevNode = n;
        // The size attribute counts 512-byte sectors, so "2048" gives 1,048,576 bytes.
        if (const char* size = udev_device_get_sysattr_value(dev, "size")) e.Bytes = std::atoll(size) * 512;
        udev_device_unref(dev);
        // Events without a device node are dropped.
        if (!e.DevNode.empty()) burst_.push_back(std::move(e));
    }
    if (!burst_.empty()) burstTimer_.start();
}

void TComponentUSB::Flush() {
    std::vector<BlockEvent> burst;
    // Swapping empties burst_ before handling, so events that arrive during the handling start a
    // new burst.
    burst.swap(burst_);
    HandleBlockEvents(burst);
}

void TComponentUSB::HandleBlockEvents(const std::vector<BlockEvent>& events) {
    // The last event of a device within the burst says where it stands.
    std::map<std::string, const BlockEvent*> last;
    // order keeps devices in the order they first appear, which is the order free letters are
    // handed out.
    std::vector<std::string> order;
    for (const auto& e : events) {
        if (!last.contains(e.DevNode)) order.push_back(e.DevNode);
        last[e.DevNode] = &e;
    }

    std::string removed, arrived;
    for (const auto& node : order) {
        const BlockEvent& e = *last[node];
        const char letter = AttachedLetter(node);
        // A change to zero bytes counts as a removal, for example a medium taken out of its
        // reader.
        const bool gone = e.Action == "remove" || (e.Action == "change" && e.Bytes == 0);
        if (gone) {
            // A removal is reported only when the device holds a letter, and each letter is
            // reported once.
            if (letter && removed.find(letter) == std::string::npos) removed += letter;
            continue;
        }
        if ((e.Action != "add" && e.Action != "change") || e.Bytes == 0) continue;
        if (letter && InDriveTable(letter)) continue; // already known: a change of something else
        if (!offered_ || !offered_(node)) continue;
        // A device that holds no letter yet takes the next free one.
        char l = letter ? letter : volume::NextFreeLetter();
        if (!l) continue; // every letter is taken
        // Attached afresh: a descriptor held for the device's earlier life is dropped with it.
        volume::AttachVolume(l, node);
        if (arrived.find(l) == std::string::npos) arrived += l;
    }
    // Sorted, so letters met as "CA" are reported as "AC".
    std::sort(removed.begin(), removed.end());
    std::sort(arrived.begin(), arrived.end());

    // UnitMask is set just before each emit, so an OnUSBRemove handler reads the removed letters
    // and an OnUSBArrival handler the arrived ones. Afterwards it holds the last non-empty set.
    auto raise = [this](auto signal, const std::string& letters) {
        if (letters.empty()) return;
        UnitMask = MaskOf(letters);
        emit(this->*signal)(this);
    };
    raise(&TComponentUSB::OnUSBRemove, removed);
    raise(&TComponentUSB::OnUSBArrival, arrived);
}

} // namespace kv::ui

// The device notifier's translation of block-device events into drive letters, fed by hand.
#include "core/tables.h"
#include "ui/device_notifier.h"
#include "volume/source.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kv::ui {
namespace {

class NotifierTest : public ::testing::Test {
  protected:
    void SetUp() override {
        volume::DetachAllVolumes();
        core::DriveTable.clear();
        volume::AttachVolume('c', "/dev/sda1");
        volume::AttachVolume('d', "/dev/sda2");
        for (char l : {'c', 'd'}) {
            core::TDriveInfo d;
            d.Letter = l;
            core::DriveTable.push_back(std::move(d));
        }
    }
    void TearDown() override {
        volume::DetachAllVolumes();
        core::DriveTable.clear();
    }
    // Everything but CD drives counts, as discovery would have it.
    TComponentUSB usb{[](const std::string& node) { return node.find("/dev/sr") != 0; }, nullptr};
};

BlockEvent Add(const char* node) {
    return {"add", node, 8 << 20};
}
BlockEvent Remove(const char* node) {
    return {"remove", node, 0};
}

TEST_F(NotifierTest, AStickWithTwoPartitionsIsOneArrival) {
    QSignalSpy arrivals(&usb, &TComponentUSB::OnUSBArrival);
    usb.HandleBlockEvents({Add("/dev/sdb"), Add("/dev/sdb1"), Add("/dev/sdb2")});
    ASSERT_EQ(arrivals.count(), 1);
    EXPECT_EQ(arrivals.at(0).at(0).value<TComponentUSB*>(), &usb);
    EXPECT_EQ(usb.DriveLetters(), "EFG");
    EXPECT_EQ(usb.DriveNames(), "E:, F:, G:");
    EXPECT_EQ(usb.UnitMask, (1u << 4) | (1u << 5) | (1u << 6));
    EXPECT_EQ(volume::FindVolume('f')->Path, "/dev/sdb1");
}

TEST_F(NotifierTest, RemovalWithoutHandlerOnlyUpdatesTheMask) {
    volume::AttachVolume('e', "/dev/sdb1");
    usb.HandleBlockEvents({Remove("/dev/sdb1"), Remove("/dev/sdx9")});
    EXPECT_EQ(usb.DriveLetters(), "E");
    EXPECT_TRUE(volume::FindVolume('e')) << "the letter stays the device's";
}

TEST_F(NotifierTest, ADeviceComingBackGetsItsLetterAgain) {
    usb.HandleBlockEvents({Add("/dev/sdc1")});
    EXPECT_EQ(usb.DriveLetters(), "E");
    usb.HandleBlockEvents({Add("/dev/sdd1")});
    EXPECT_EQ(usb.DriveLetters(), "F");
    usb.HandleBlockEvents({Remove("/dev/sdc1")});
    EXPECT_EQ(usb.DriveLetters(), "E");
    usb.HandleBlockEvents({Add("/dev/sdc1")});
    EXPECT_EQ(usb.DriveLetters(), "E");
}

TEST_F(NotifierTest, MediaChangesAndNoise) {
    QSignalSpy arrivals(&usb, &TComponentUSB::OnUSBArrival);
    QSignalSpy removals(&usb, &TComponentUSB::OnUSBRemove);
    // A card into a reader without a partition table: the reader's disk changes size.
    usb.HandleBlockEvents({{"change", "/dev/sde", 0}});
    EXPECT_EQ(arrivals.count() + removals.count(), 0) << "an empty reader is no drive";
    usb.HandleBlockEvents({{"change", "/dev/sde", 64 << 20}});
    ASSERT_EQ(arrivals.count(), 1);
    const std::string letter = usb.DriveLetters();
    // The card taken out again.
    usb.HandleBlockEvents({{"change", "/dev/sde", 0}});
    ASSERT_EQ(removals.count(), 1);
    EXPECT_EQ(usb.DriveLetters(), letter);
    // A change of a drive already listed, a CD and an event of an unknown kind: nothing.
    usb.HandleBlockEvents({{"change", "/dev/sda1", 1 << 30}, Add("/dev/sr0"), {"move", "/dev/sdf", 1 << 20}});
    EXPECT_EQ(arrivals.count(), 1);
    EXPECT_EQ(removals.count(), 1);
}

TEST_F(NotifierTest, RemovalsComeBeforeArrivalsAndTheLastEventOfADeviceCounts) {
    volume::AttachVolume('e', "/dev/sdb1");
    std::vector<std::string> order;
    QObject::connect(&usb, &TComponentUSB::OnUSBRemove,
                     [&](TComponentUSB* s) { order.push_back("-" + s->DriveLetters()); });
    QObject::connect(&usb, &TComponentUSB::OnUSBArrival,
                     [&](TComponentUSB* s) { order.push_back("+" + s->DriveLetters()); });
    usb.HandleBlockEvents({Add("/dev/sdc1"), Remove("/dev/sdb1"), Add("/dev/sdg1"), Remove("/dev/sdg1")});
    EXPECT_EQ(order, (std::vector<std::string>{"-E", "+F"}));
}

TEST(NotifierMonitor, StartsOrStaysSilent) {
    // With udev (a normal desktop) the monitor runs; in a container without netlink it may not.
    TComponentUSB usb;
    EXPECT_EQ(usb.UnitMask, 0u);
    SUCCEED() << (usb.Monitoring() ? "monitoring" : "no udev here");
}

} // namespace
} // namespace kv::ui

#include "platform/evdev/EvdevDevice.h"

#include <gtest/gtest.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace {

using platform::evdev::Device;
using platform::evdev::Event;

// Reads never block, and only whole event records count: a record and a
// half waiting give one event, and an empty queue is not a failure.
TEST(EvdevDevice, ReadsWholeRecordsWithoutBlocking) {
    test::TempFolder folder;
    const std::string fifo = (folder.Path() / "event0").string();
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    Device device;
    ASSERT_TRUE(device.Open(fifo));
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);

    std::vector<Event> events;
    EXPECT_TRUE(device.ReadPending(events));
    EXPECT_TRUE(events.empty());

    input_event records[2] = {};
    records[0].type = EV_ABS;
    records[0].code = ABS_X;
    records[0].value = 321;
    records[1].type = EV_KEY;
    const size_t bytes = sizeof(input_event) + sizeof(input_event) / 2;
    ASSERT_EQ(static_cast<ssize_t>(bytes), write(writer, records, bytes));
    EXPECT_TRUE(device.ReadPending(events));
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(EV_ABS, events[0].type);
    EXPECT_EQ(ABS_X, events[0].code);
    EXPECT_EQ(321, events[0].value);
    EXPECT_TRUE(device.IsOpen());
    close(writer);
}

// A device whose reads fail (unplugged while the viewer runs) is closed and
// reads as no device from then on, without an error reaching the caller.
TEST(EvdevDevice, ADeviceThatFailsToReadIsGoneForGood) {
    test::TempFolder folder;
    Device device;
    // Reading a folder fails as an unplugged device's read does.
    ASSERT_TRUE(device.Open(folder.Path().string()));
    std::vector<Event> events;
    EXPECT_FALSE(device.ReadPending(events));
    EXPECT_FALSE(device.IsOpen());
    EXPECT_FALSE(device.ReadPending(events));
    EXPECT_TRUE(events.empty());
    int32_t minimum = 0, maximum = 0;
    EXPECT_FALSE(device.AbsoluteRange(ABS_X, minimum, maximum));
}

} // namespace

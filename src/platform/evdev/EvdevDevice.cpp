/*
 * Finds Linux event devices, classifies them by the events they say they can send, and reads the
 * queued events of one opened device without waiting. ListDevices opens each node just long enough
 * to ask its name and abilities; Device::Open later takes a path and holds its own descriptor.
 * ReadPending drains the queue and closes the device when a read fails for good. The test list is
 * the only state shared between calls and is guarded by its mutex.
 */
#include "platform/evdev/EvdevDevice.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace platform::evdev {
namespace {

std::mutex g_listMutex;
std::function<std::vector<DeviceInfo>()> g_testList;

constexpr size_t kBitsPerWord = sizeof(unsigned long) * CHAR_BIT;

bool TestBit(const std::vector<unsigned long> &bits, unsigned bit) {
    // A bit beyond the array reads as clear. With 64-bit words, bit 70 is bit 6 of word 1.
    const size_t word = bit / kBitsPerWord;
    return word < bits.size() && (bits[word] >> (bit % kBitsPerWord)) & 1UL;
}

std::vector<unsigned long> EventBits(int fd, unsigned type, unsigned maximum) {
    // The extra word makes room for the bit numbered maximum itself: with 64-bit words, a maximum
    // of 63 takes one word and 64 takes two.
    std::vector<unsigned long> bits(maximum / kBitsPerWord + 1, 0UL);
    const int size = static_cast<int>(bits.size() * sizeof(unsigned long));
    // A device that does not answer counts as having no events of this type.
    if (ioctl(fd, EVIOCGBIT(type, size), bits.data()) < 0)
        std::fill(bits.begin(), bits.end(), 0UL);
    return bits;
}

DeviceClass Classify(int fd) {
    const auto abs = EventBits(fd, EV_ABS, ABS_MAX);
    const auto rel = EventBits(fd, EV_REL, REL_MAX);
    const auto keys = EventBits(fd, EV_KEY, KEY_MAX);
    const unsigned absAxes[6] = {ABS_X, ABS_Y, ABS_Z, ABS_RX, ABS_RY, ABS_RZ};
    const unsigned relAxes[6] = {REL_X, REL_Y, REL_Z, REL_RX, REL_RY, REL_RZ};
    bool allAbs = true, allRel = true;
    for (int i = 0; i < 6; ++i) {
        allAbs = allAbs && TestBit(abs, absAxes[i]);
        allRel = allRel && TestBit(rel, relAxes[i]);
    }
    bool joystickButtons = false;
    // BTN_DIGI is the first code after the joystick and gamepad buttons, so it is excluded.
    for (unsigned b = BTN_JOYSTICK; b < BTN_DIGI && !joystickButtons; ++b)
        joystickButtons = TestBit(keys, b);
    // Tested first, so a stick with all six axes and a joystick button is still a game controller.
    // The button requirement keeps out touchpads, which also report X and Y.
    if (TestBit(abs, ABS_X) && TestBit(abs, ABS_Y) && joystickButtons)
        return DeviceClass::GameController;
    // All six must be of one kind; three absolute and three relative axes do not qualify.
    if (allAbs || allRel)
        return DeviceClass::MultiAxisController;
    return DeviceClass::Other;
}

std::vector<DeviceInfo> ScanDevices() {
    std::vector<DeviceInfo> devices;
    std::error_code error;
    // With the error code, a missing folder gives an empty list instead of an exception.
    for (const auto &entry : std::filesystem::directory_iterator("/dev/input", error)) {
        const std::string path = entry.path().string();
        if (entry.path().filename().string().rfind("event", 0) != 0)
            continue;
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        DeviceInfo info;
        info.path = path;
        // Zeroed and filled to one byte less than its size, so the name always ends in a zero.
        char name[256] = {};
        if (ioctl(fd, EVIOCGNAME(sizeof name - 1), name) >= 0)
            info.name = name;
        info.kind = Classify(fd);
        close(fd);
        devices.push_back(info);
    }
    // Directory order is unspecified. The sort compares text, so event10 comes before event2.
    std::sort(devices.begin(), devices.end(),
              [](const DeviceInfo &a, const DeviceInfo &b) { return a.path < b.path; });
    return devices;
}

} // namespace

std::vector<DeviceInfo> ListDevices() {
    std::function<std::vector<DeviceInfo>()> list;
    {
        std::lock_guard lock(g_listMutex);
        // Copied under the lock but called after it is released, so the function may itself
        // replace the list without a deadlock.
        list = g_testList;
    }
    return list ? list() : ScanDevices();
}

void SetDeviceListForTesting(std::function<std::vector<DeviceInfo>()> list) {
    std::lock_guard lock(g_listMutex);
    g_testList = std::move(list);
}

Device::~Device() {
    Close();
}

bool Device::Open(const std::string &path) {
    // The earlier device is given up even when the new one fails to open.
    Close();
    m_fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return m_fd >= 0;
}

void Device::Close() {
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

bool Device::AbsoluteRange(uint16_t code, int32_t &minimum, int32_t &maximum) const {
    if (m_fd < 0)
        return false;
    input_absinfo info{};
    if (ioctl(m_fd, EVIOCGABS(code), &info) < 0)
        return false;
    minimum = info.minimum;
    maximum = info.maximum;
    return true;
}

// Appends without clearing, so events read before a failure stay in the list.
bool Device::ReadPending(std::vector<Event> &events) {
    if (m_fd < 0)
        return false;
    input_event buffer[64];
    for (;;) {
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;
            if (errno == EINTR)
                continue;
            Close(); // unplugged: from now on there is no device
            return false;
        }
        if (n == 0)
            return true;
        // Only whole records count; a short read leaves the rest unread.
        const size_t count = static_cast<size_t>(n) / sizeof(input_event);
        for (size_t i = 0; i < count; ++i)
            events.push_back(Event{buffer[i].type, buffer[i].code, buffer[i].value});
        // A partly filled buffer means the queue is drained. With 100 events queued, the first
        // read takes 64 and the second takes 36 and ends the loop.
        if (static_cast<size_t>(n) < sizeof buffer)
            return true;
    }
}

} // namespace platform::evdev

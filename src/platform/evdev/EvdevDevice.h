#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Input devices of the Linux event interface (/dev/input/event*), the
// stand-in for DirectInput game controllers and raw-input HID devices.
namespace platform::evdev {

enum class DeviceClass {
    Other,
    // Absolute X and Y axes and joystick or gamepad buttons.
    GameController,
    // All six translation and rotation axes (a "3D mouse").
    MultiAxisController,
};

struct DeviceInfo {
    std::string path;
    std::string name;
    DeviceClass kind = DeviceClass::Other;
};

// The readable event devices, sorted by path. Devices that cannot be opened
// (missing, no permission) are left out: no device is a normal answer.
std::vector<DeviceInfo> ListDevices();

// Replaces the device scan (tests); an empty function restores it.
void SetDeviceListForTesting(std::function<std::vector<DeviceInfo>()> list);

// One input event as the kernel reports it.
struct Event {
    uint16_t type = 0;
    uint16_t code = 0;
    int32_t value = 0;
};

// An opened event device, read without blocking.
class Device {
public:
    Device() = default;
    ~Device();
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    bool Open(const std::string &path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Range of an absolute axis; false when the device has no such axis.
    bool AbsoluteRange(uint16_t code, int32_t &minimum, int32_t &maximum) const;
    // Every event queued now. False when the device went away (it is then
    // closed); an empty queue is not a failure.
    bool ReadPending(std::vector<Event> &events);

private:
    int m_fd = -1;
};

} // namespace platform::evdev

#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/rawinput/RawInput.h"

// The process-wide record of a six-axis controller ("3D mouse") read through
// raw input: the render thread's device detection registers it, the window's
// message handler stores its reports, navigation reads the axes.
class Mouse3DDevice {
public:
    static Mouse3DDevice &Instance();

    // Registers the multi-axis controllers (and their vendor page) for raw
    // input; true when a multi-axis controller was found and registered.
    bool RegisterDevices();
    // Refused (false, nothing stored) until a device was found.
    bool SetTranslation(float x, float y, float z);
    bool SetRotation(float x, float y, float z);
    bool SetButtons(const uint32_t buttons[2]);
    // 5 halves the speed factor, 6 doubles it, 7 sets it to 1.
    void StepSpeed(int code);
    // Forgets the device list and the device.
    void Release();

    bool DeviceFound() const { return m_deviceFound; }
    void GetTranslation(double out[3]) const;
    void GetRotation(double out[3]) const;
    void GetButtons(uint32_t out[2]) const;
    double SpeedFactor() const { return m_speedFactor; }
    // Registration entries of the last RegisterDevices.
    const std::vector<platform::RAWINPUTDEVICE> &Registered() const { return m_entries; }

private:
    Mouse3DDevice() = default;

    // Written whole by the host thread, read by the render thread.
    std::atomic<double> m_translation[3] = {};
    std::atomic<double> m_rotation[3] = {};
    std::atomic<uint32_t> m_buttons[2] = {};
    std::atomic<double> m_speedFactor{0.0};
    std::atomic<bool> m_deviceFound{false};
    std::vector<platform::RawInputDeviceInfo> m_devices;
    std::vector<platform::RAWINPUTDEVICE> m_entries;
};

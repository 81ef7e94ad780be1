/*
 * Finds six-axis controllers among the raw input devices, registers them, and keeps their latest
 * axes, buttons and speed factor in one process-wide object. RegisterDevices must find a
 * controller first: until then the setters for axes and buttons refuse their values. The getters
 * copy out whatever was stored last, without asking whether a device is present. Release closes
 * the setters again until the next successful detection.
 */
#include "viewer/Mouse3DDevice.h"

namespace {
constexpr uint16_t kGenericDesktopPage = 1;
constexpr uint16_t kMultiAxisUsage = 8;
constexpr uint16_t kVendorPage = 0xFF00;
constexpr uint16_t kVendorUsage = 1;
} // namespace

Mouse3DDevice &Mouse3DDevice::Instance() {
    static Mouse3DDevice device;
    return device;
}

bool Mouse3DDevice::RegisterDevices() {
    if (!platform::GetRawInputDeviceList(m_devices))
        return false;
    m_entries.clear();
    for (const platform::RawInputDeviceInfo &d : m_devices) {
        if (d.type != platform::RIM_TYPEHID)
            continue;
        // Only the multi-axis usage counts as a found controller; the vendor entry is registered
        // too but does not set m_deviceFound.
        if (d.usagePage == kGenericDesktopPage && d.usage == kMultiAxisUsage) {
            m_entries.push_back({kGenericDesktopPage, kMultiAxisUsage, 0, nullptr});
            m_deviceFound = true;
        } else if (d.usagePage == kVendorPage && d.usage == kVendorUsage) {
            m_entries.push_back({kVendorPage, kVendorUsage, 0, nullptr});
        }
    }
    // An empty list skips the registration call.
    if (!m_entries.empty() && !platform::RegisterRawInputDevices(
                                  m_entries.data(), static_cast<uint32_t>(m_entries.size())))
        return false;
    return m_deviceFound;
}

bool Mouse3DDevice::SetTranslation(float x, float y, float z) {
    if (!m_deviceFound)
        return false;
    m_translation[0] = x;
    m_translation[1] = y;
    m_translation[2] = z;
    return true;
}

bool Mouse3DDevice::SetRotation(float x, float y, float z) {
    if (!m_deviceFound)
        return false;
    m_rotation[0] = x;
    m_rotation[1] = y;
    m_rotation[2] = z;
    return true;
}

bool Mouse3DDevice::SetButtons(const uint32_t buttons[2]) {
    if (!m_deviceFound || !buttons)
        return false;
    m_buttons[0] = buttons[0];
    m_buttons[1] = buttons[1];
    return true;
}

void Mouse3DDevice::StepSpeed(int code) {
    if (code == 5)
        m_speedFactor = m_speedFactor * 0.5;
    else if (code == 6)
        m_speedFactor = m_speedFactor * 2.0;
    else if (code == 7)
        m_speedFactor = 1.0;
}

// The stored axes, buttons and speed factor are not reset, so the getters go on returning the last
// values.
void Mouse3DDevice::Release() {
    m_devices.clear();
    platform::UnregisterRawInputDevices();
    m_deviceFound = false;
}

void Mouse3DDevice::GetTranslation(double out[3]) const {
    for (int i = 0; i < 3; ++i)
        out[i] = m_translation[i];
}

void Mouse3DDevice::GetRotation(double out[3]) const {
    for (int i = 0; i < 3; ++i)
        out[i] = m_rotation[i];
}

void Mouse3DDevice::GetButtons(uint32_t out[2]) const {
    out[0] = m_buttons[0];
    out[1] = m_buttons[1];
}

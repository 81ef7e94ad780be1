/*
 * Turns the Linux input events of one game controller into a DirectInput-shaped state record.
 * OpenFirst picks and opens a device and stores the ranges of its axes, which Scale needs to map
 * raw values. Poll then folds the queued events into m_state, and GetState copies that record out
 * without reading the device, so a caller polls first to get fresh values. Neither takes a lock,
 * so calls from several threads need their own ordering.
 */
#include "platform/joystick/JoystickDevice.h"

#include <linux/input.h>

#include <cstring>
#include <vector>

namespace platform {
namespace {

// POV hats at rest read as "centred".
constexpr uint32_t kPovCentred = 0xFFFFFFFFu;

int32_t *AxisField(DIJOYSTATE2 &s, uint16_t code) {
    switch (code) {
    case ABS_X:
        return &s.lX;
    case ABS_Y:
        return &s.lY;
    case ABS_Z:
        return &s.lZ;
    case ABS_RX:
        return &s.lRx;
    case ABS_RY:
        return &s.lRy;
    case ABS_RZ:
        return &s.lRz;
    case ABS_THROTTLE:
        return &s.rglSlider[0];
    case ABS_RUDDER:
        return &s.rglSlider[1];
    default:
        return nullptr;
    }
}

// Button index of a key code: joystick and gamepad buttons first, then the
// extra ("trigger happy") buttons.
int ButtonIndex(uint16_t code) {
    // Both ranges are half-open and share no index: the first gives 0..31, the second 32..127, so
    // BTN_TRIGGER_HAPPY1 becomes button 32.
    if (code >= BTN_JOYSTICK && code < BTN_DIGI)
        return code - BTN_JOYSTICK;
    if (code >= BTN_TRIGGER_HAPPY1 && code < BTN_TRIGGER_HAPPY1 + 96)
        return 32 + (code - BTN_TRIGGER_HAPPY1);
    return -1;
}

} // namespace

std::unique_ptr<JoystickDevice> JoystickDevice::OpenFirst(const std::string &preferredPath) {
    for (const evdev::DeviceInfo &info : evdev::ListDevices()) {
        if (info.kind != evdev::DeviceClass::GameController)
            continue;
        // A preferred path is binding: if that device is absent or does not open, the result is
        // null, not another controller.
        if (!preferredPath.empty() && info.path != preferredPath)
            continue;
        std::unique_ptr<JoystickDevice> joystick(new JoystickDevice());
        if (!joystick->m_device.Open(info.path))
            continue;
        joystick->m_path = info.path;
        // An axis without a range is stored as 0..0, for which Scale returns 0.
        for (uint16_t axis = 0; axis < 64; ++axis)
            if (!joystick->m_device.AbsoluteRange(axis, joystick->m_minimum[axis],
                                                  joystick->m_maximum[axis]))
                joystick->m_minimum[axis] = joystick->m_maximum[axis] = 0;
        for (uint32_t &pov : joystick->m_state.rgdwPOV)
            pov = kPovCentred;
        return joystick;
    }
    return nullptr;
}

int32_t JoystickDevice::Scale(uint16_t axis, int32_t value) const {
    if (axis >= 64)
        return 0;
    const int64_t lo = m_minimum[axis];
    const int64_t hi = m_maximum[axis];
    if (hi <= lo)
        return 0;
    // Widened to 64 bits so the product cannot overflow. With a range of 0..255, a value of 128
    // gives 128 * 2000 / 255 - 1000 = 3.
    const int64_t scaled = (static_cast<int64_t>(value) - lo) * 2000 / (hi - lo) - 1000;
    return static_cast<int32_t>(scaled < -1000 ? -1000 : scaled > 1000 ? 1000 : scaled);
}

int32_t JoystickDevice::Poll() {
    std::vector<evdev::Event> events;
    if (!m_device.ReadPending(events))
        return kJoystickInputLost;
    for (const evdev::Event &e : events) {
        if (e.type == EV_ABS) {
            if (int32_t *field = AxisField(m_state, e.code))
                *field = Scale(e.code, e.value);
        } else if (e.type == EV_KEY) {
            const int index = ButtonIndex(e.code);
            if (index >= 0 && index < 128)
                m_state.rgbButtons[index] = e.value ? 128 : 0;
        }
    }
    return kJoystickOk;
}

int32_t JoystickDevice::GetState(DIJOYSTATE2 &state) const {
    if (!m_device.IsOpen())
        return kJoystickInputLost;
    std::memcpy(&state, &m_state, sizeof state);
    return kJoystickOk;
}

} // namespace platform

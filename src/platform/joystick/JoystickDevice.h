#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/evdev/EvdevDevice.h"

namespace platform {

// The game-controller state record in DirectInput's DIJOYSTATE2 layout
// (272 bytes): axes in -1000..1000, buttons 0 or 128.
struct DIJOYSTATE2 {
    int32_t lX, lY, lZ;
    int32_t lRx, lRy, lRz;
    int32_t rglSlider[2];
    uint32_t rgdwPOV[4];
    uint8_t rgbButtons[128];
    int32_t lVX, lVY, lVZ;
    int32_t lVRx, lVRy, lVRz;
    int32_t rglVSlider[2];
    int32_t lAX, lAY, lAZ;
    int32_t lARx, lARy, lARz;
    int32_t rglASlider[2];
    int32_t lFX, lFY, lFZ;
    int32_t lFRx, lFRy, lFRz;
    int32_t rglFSlider[2];
};
static_assert(sizeof(DIJOYSTATE2) == 272, "DIJOYSTATE2 is 272 bytes");

// Result codes of the device calls (HRESULT-shaped).
inline constexpr int32_t kJoystickOk = 0;
inline constexpr int32_t kJoystickNotFound = -1;
// The device went away while it was read.
inline constexpr int32_t kJoystickInputLost = static_cast<int32_t>(0x8007001E);

// A game controller read through the Linux event interface: the first
// attached game controller (or the preferred one, by device path). Events
// are read without blocking, so a poll never stalls the render thread; a
// controller that is unplugged reads as lost, then as no device.
class JoystickDevice {
public:
    // Null when no game controller is attached.
    static std::unique_ptr<JoystickDevice> OpenFirst(const std::string &preferredPath = {});

    // Takes the events queued since the last poll into the state.
    // kJoystickOk, or kJoystickInputLost once the device has gone.
    int32_t Poll();
    // Copies the current state.
    int32_t GetState(DIJOYSTATE2 &state) const;
    const std::string &Path() const { return m_path; }

private:
    JoystickDevice() = default;
    int32_t Scale(uint16_t axis, int32_t value) const;

    evdev::Device m_device;
    std::string m_path;
    DIJOYSTATE2 m_state{};
    int32_t m_minimum[64] = {};
    int32_t m_maximum[64] = {};
};

} // namespace platform

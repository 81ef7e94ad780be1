#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/joystick/JoystickDevice.h"
#include "platform/window/WindowTypes.h"

using platform::DIJOYSTATE2;

// Nine slots of field-name expressions that map a game controller's state
// onto the camera controls. A name ending in "+" or "-" is a signed axis
// (the field taken as is or negated); any other name is a condition (the
// field must be non-zero).
struct JoystickFieldTable {
    enum Slot {
        kForward = 0,
        kStrafe = 1,
        kPitchUp = 2,
        kPitchDown = 3,
        kClimb = 4,
        kSink = 5,
        kTurn = 6,
        kSpeed = 7,
        kBoost = 8,
        kSlotCount = 9
    };
    std::array<std::vector<std::string>, kSlotCount> slots;
};

// The camera controls of one evaluation.
struct JoystickControls {
    double forward = 0.0;
    double strafe = 0.0;
    double turn = 0.0;
    double pitch = 0.0;
    double climb = 0.0;
};

// The default mapping and the active one (a copy of the default at load).
extern JoystickFieldTable g_defaultJoystickMapping;
extern JoystickFieldTable g_joystickMapping;

// The 30 base names of the state's fields, in state order.
const std::vector<std::string> &JoystickBaseFieldNames();
// Name of an indexed field: extra-axis positions ("extra axes positions 0"),
// buttons ("button 3") and the other indexed tables.
std::string JoystickButtonName(int index);
std::string JoystickSliderName(int index);

// Opens the first attached game controller (the preferred one first) for
// the window. 0 on success, -1 when none is attached.
int32_t InitJoystick(HWND hWnd);
// Reads the state: 0 when read (or when the device was lost this frame, the
// state then stays as the caller cleared it), -1 without a device.
int32_t PollJoystick(DIJOYSTATE2 &state);
// Forgets the opened device (tests, shutdown).
void ReleaseJoystick();

bool GetJoystickFieldValue(int32_t &value, const DIJOYSTATE2 &state, const std::string &name);
bool EvaluateJoystickAxis(int32_t &value, const DIJOYSTATE2 &state,
                          const std::vector<std::string> &names);
bool EvaluateJoystickButtons(bool &pressed, const DIJOYSTATE2 &state,
                             const std::vector<std::string> &names);
// Fills all five controls; true when the speed slot could be evaluated.
bool EvaluateJoystickMapping(JoystickControls &controls, const DIJOYSTATE2 &state,
                             const JoystickFieldTable &mapping, double speedScale, double baseSpeed,
                             double turnScale, double boostFactor);

/*
 * Checks the path from a raw joystick state to camera controls, and the detection of joysticks and
 * 3D mice. The mapping tests fill a DIJOYSTATE2 by hand and need no hardware: names select fields,
 * slots of names combine into axes and buttons, and the mapping turns those into speeds and turns.
 * The detection tests replace the process-wide device lists with their own and have to set them
 * back to null at the end, or later tests would see the fake devices.
 */
#include <gtest/gtest.h>

#include "NavigationTestWindow.h"
#include "platform/evdev/EvdevDevice.h"
#include "platform/rawinput/RawInput.h"
#include "viewer/Joystick.h"
#include "viewer/Mouse3DDevice.h"

namespace {

// All zero is not a stick at its lowest speed: the slider runs from -1000 to 1000, so 0 is its
// middle.
DIJOYSTATE2 Zero() {
    DIJOYSTATE2 s{};
    return s;
}

JoystickControls Evaluate(const DIJOYSTATE2 &state, bool *ok = nullptr) {
    JoystickControls c;
    // The cases below show how the settings act: speed is 50 plus a share of 200 set by the slider
    // (250 at -1000, 150 at 0, 50 at 1000), 30 is the turn at full twist and 3 the boost factor.
    const bool result = EvaluateJoystickMapping(c, state, g_joystickMapping, 200, 50, 30, 3);
    if (ok)
        *ok = result;
    return c;
}

TEST(Joystick, AnAllZeroStateIsNeutral) {
    bool ok = false;
    const JoystickControls c = Evaluate(Zero(), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(c.forward, 0.0);
    EXPECT_EQ(c.strafe, 0.0);
    EXPECT_EQ(c.turn, 0.0);
    EXPECT_EQ(c.pitch, 0.0);
    EXPECT_EQ(c.climb, 0.0);
    // The speed is 150 there: one climb button shows it.
    DIJOYSTATE2 s = Zero();
    s.rgbButtons[1] = 128;
    // Climbing runs at half the speed: 150 / 2 = 75.
    EXPECT_EQ(Evaluate(s).climb, 75.0);
}

TEST(Joystick, DefaultMapping) {
    struct Case {
        int32_t lY, slider, lRz;
        int button;
        double forward, turn, pitch;
    };
    // Forward is the speed times the deflection: 250 x 0.6 = 150, and 450 with boost. Half a twist
    // turns by 30 x 0.5 = 15, boosted to 45. Pitch stays at 15 either way, since the boost does
    // not touch it.
    const Case cases[] = {
        {-600, -1000, 0, -1, 150.0, 0.0, 0.0},  // h = 250: a forward key
        {-150, -1000, 0, -1, 0.0, 0.0, 0.0},    // dead zone
        {-1000, 1000, 0, -1, 50.0, 0.0, 0.0},   // h = 50 never reaches 50 + 1
        {0, 0, -500, -1, 0.0, 15.0, 0.0},       // twisting turns
        {0, 0, -500, 3, 0.0, 45.0, -15.0},      // button 3: boost and pitch down
        {-600, -1000, 0, 3, 450.0, 0.0, -15.0}, // boost triples the speed
        {0, 0, 0, 0, 0.0, 0.0, 15.0},           // button 0 pitches up
    };
    for (const Case &c : cases) {
        DIJOYSTATE2 s = Zero();
        s.lY = c.lY;
        s.rglSlider[0] = c.slider;
        s.lRz = c.lRz;
        // A button of -1 means none is held, and must not be used as an index.
        if (c.button >= 0)
            s.rgbButtons[c.button] = 128;
        const JoystickControls j = Evaluate(s);
        EXPECT_DOUBLE_EQ(j.forward, c.forward) << c.lY << " " << c.button;
        EXPECT_DOUBLE_EQ(j.turn, c.turn) << c.lRz << " " << c.button;
        EXPECT_DOUBLE_EQ(j.pitch, c.pitch) << c.button;
    }
}

TEST(Joystick, NamedFields) {
    DIJOYSTATE2 s = Zero();
    s.lX = 300;
    s.rgbButtons[0] = 128;
    s.rglFSlider[1] = -7;
    struct Case {
        std::string name;
        bool found;
        int32_t value;
    };
    // Names must match exactly. An array field needs its index, written without leading zeros and
    // within the array: button 128 is one past the last.
    const Case cases[] = {
        {"x-axis position", true, 300},
        {"button 0", true, 128},
        {"button 1", true, 0},
        {"extra axes forces 1", true, -7},
        {"extra axes positions", false, 0},
        {"POV directions 0", false, 0},
        {"button 128", false, 0},
        {"button 01", false, 0},
        {"nonsense", false, 0},
    };
    for (const Case &c : cases) {
        // A marker value: a failed lookup must leave the caller's variable as it was.
        int32_t value = 12345;
        EXPECT_EQ(GetJoystickFieldValue(value, s, c.name), c.found) << c.name;
        EXPECT_EQ(value, c.found ? c.value : 12345) << c.name;
    }
}

TEST(Joystick, AxisSlots) {
    DIJOYSTATE2 s = Zero();
    s.lX = 400;
    struct Case {
        std::vector<std::string> names;
        bool buttonHeld;
        bool ok;
        int32_t value;
    };
    const std::string button0 = JoystickButtonName(0);
    // A slot holds exactly one axis, whose last character gives its sign, and may also name
    // buttons that must be held. With a button up the slot is still valid but yields 0; false is
    // kept for a slot that is itself malformed.
    const Case cases[] = {
        {{button0, "x-axis position+"}, true, true, 400},
        {{button0, "x-axis position+"}, false, true, 0},
        {{"x-axis position-"}, false, true, -400},
        {{"x-axis position+", "y-axis position+"}, true, false, 0}, // two axes
        {{button0}, true, false, 0},                                // no axis
        {{"", "x-axis position+"}, true, false, 0},
        {{"no such field+"}, true, false, 0},
        {{"no such button", "x-axis position+"}, true, true, 0}, // unknown counts as 0
    };
    for (const Case &c : cases) {
        s.rgbButtons[0] = c.buttonHeld ? 128 : 0;
        int32_t value = 0;
        EXPECT_EQ(EvaluateJoystickAxis(value, s, c.names), c.ok);
        // The value is only compared for a valid slot.
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
    bool pressed = false;
    EXPECT_TRUE(EvaluateJoystickButtons(pressed, s, {}));
    // An empty list sets no condition, so it counts as pressed.
    EXPECT_TRUE(pressed);
    // Here an unknown name is an error, whereas in an axis slot it merely counts as a button not
    // held.
    EXPECT_FALSE(EvaluateJoystickButtons(pressed, s, {"no such button"}));
}

TEST(Joystick, NoDeviceIsNotFound) {
    platform::evdev::SetDeviceListForTesting(
        [] { return std::vector<platform::evdev::DeviceInfo>{}; });
    EXPECT_EQ(InitJoystick(nullptr), -1);
    DIJOYSTATE2 s = Zero();
    EXPECT_EQ(PollJoystick(s), -1);
    platform::evdev::SetDeviceListForTesting(nullptr);
}

TEST(Joystick, AMissingDeviceFileReadsAsNoDevice) {
    platform::evdev::SetDeviceListForTesting([] {
        platform::evdev::DeviceInfo info;
        // The device is listed but its file cannot be opened, which has to end in the same -1 as
        // an empty list.
        info.path = "/nonexistent/event99";
        info.kind = platform::evdev::DeviceClass::GameController;
        return std::vector<platform::evdev::DeviceInfo>{info};
    });
    EXPECT_EQ(InitJoystick(nullptr), -1);
    platform::evdev::SetDeviceListForTesting(nullptr);
}

TEST(Mouse3DDevice, Registration) {
    using platform::RawInputDeviceInfo;
    struct Case {
        std::vector<std::pair<uint16_t, uint16_t>> usages;
        bool found;
        size_t entries;
    };
    // The vendor page is registered when present, which makes one entry, but does not count as a
    // mouse found. Only the case that also lists usage 8 on page 1 does.
    const Case cases[] = {
        {{}, false, 0},
        {{{0xFF00, 1}}, false, 1}, // the vendor page alone
        {{{1, 8}, {0xFF00, 1}}, true, 2},
        {{{1, 2}}, false, 0}, // a plain mouse
    };
    Mouse3DDevice &device = Mouse3DDevice::Instance();
    for (const Case &c : cases) {
        platform::SetRawInputDeviceListForTesting([&](std::vector<RawInputDeviceInfo> &list) {
            for (const auto &[page, usage] : c.usages) {
                RawInputDeviceInfo d;
                d.usagePage = page;
                d.usage = usage;
                list.push_back(d);
            }
            return true;
        });
        // The instance is shared and keeps its registrations, so each case has to start by
        // dropping those of the case before.
        device.Release();
        EXPECT_EQ(device.RegisterDevices(), c.found);
        EXPECT_EQ(device.Registered().size(), c.entries);
        // A translation is accepted only while a mouse is registered.
        EXPECT_EQ(device.SetTranslation(1.0f, 2.0f, 3.0f), c.found);
    }
    device.Release();
    platform::SetRawInputDeviceListForTesting(nullptr);
    double t[3];
    // With nothing registered any more these calls must still work, and the speed factor reads 1.0
    // after the two steps.
    device.GetTranslation(t);
    device.StepSpeed(5);
    device.StepSpeed(7);
    EXPECT_EQ(device.SpeedFactor(), 1.0);
}

using DeviceDetectionTest = navtest::NavigationTest;

TEST_F(DeviceDetectionTest, NoDeviceIsANormalStart) {
    platform::evdev::SetDeviceListForTesting(
        [] { return std::vector<platform::evdev::DeviceInfo>{}; });
    platform::SetRawInputDeviceListForTesting(
        [](std::vector<platform::RawInputDeviceInfo> &) { return true; });
    // Taken before the detection, so that messages logged earlier are not mistaken for its own.
    test::MainLogCursor log;
    m_window->DetectInputDevices();
    EXPECT_FALSE(m_window->IsJoystickFound());
    EXPECT_FALSE(m_window->Is3DMouseFound());
    EXPECT_EQ(log.NewText().find(L"Found joystick."), std::wstring::npos);
    EXPECT_EQ(log.NewText().find(L"Found 3d mouse."), std::wstring::npos);
    // Enabled anyway, navigation skips the missing devices.
    m_window->EnableJoystick(true);
    const kmt::Vector3D before = Eye();
    Navigate();
    EXPECT_EQ(Eye(), before);
    platform::evdev::SetDeviceListForTesting(nullptr);
    platform::SetRawInputDeviceListForTesting(nullptr);
}

} // namespace

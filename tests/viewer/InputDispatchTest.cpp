/*
 * Sends window messages to the test window and checks what the input handler makes of them:
 * clicks, drags, measuring, stereo depth, focus, raw input and model editing. Most tests put the
 * window in a mode, send a press and its release, then read the navigation state or the
 * measurement back. The fixture supplies the window and camera, while the raw input device list
 * and the 3D mouse device are shared by the process and are put back by the test that uses them.
 */
#include "NavigationTestWindow.h"
#include "models/CModel.h"
#include "models/CModelEditor.h"
#include "platform/rawinput/RawInput.h"
#include "scene/ObjectRegistry.h"
#include "viewer/Mouse3DDevice.h"

namespace navtest {
namespace {

using kmt::Vector3D;
using namespace platform;

// What the input handler may change, for before/after comparisons.
struct InputSnapshot {
    // The member order matters: Snapshot fills the struct by position.
    int32_t autoAction;
    float wheel;
    bool left, right, middle;
    int32_t pressX, pressY;
    bool joystick;
    size_t points;
    uint8_t state;
    int32_t stereo;

    // Compares each member, so a field added here and in Snapshot is checked without further code.
    bool operator==(const InputSnapshot &) const = default;
};

class InputDispatchTest : public NavigationTest {
protected:
    InputSnapshot Snapshot() {
        return {Nav().autoAction,
                Nav().wheelDelta,
                Nav().bLeftDrag,
                Nav().bRightDrag,
                Nav().bMiddleDrag,
                Nav().pressX,
                Nav().pressY,
                m_window->IsJoystickEnabled(),
                m_window->GetMeasurePoints().size(),
                m_window->GetMeasureState(),
                GetNavigationSettings().stereoDepth.load()};
    }
    // A click at (x, y) released the given time after its press.
    void Click(int x, int y, int releaseX, int releaseY, uint32_t afterMs) {
        SendAt(WM_LBUTTONDOWN, x, y);
        // Moves the recorded press back in time instead of sleeping, so the release sees an age of
        // afterMs plus the short time the test itself takes.
        Nav().pressTime -= afterMs;
        SendAt(WM_LBUTTONUP, releaseX, releaseY);
    }
    void StartMeasuring(uint8_t mode) { m_window->StartAnalysis(mode); }
};

TEST_F(InputDispatchTest, ModeElevenIgnoresEverything) {
    // Measuring is started first so that a click that got through would add a point, and the
    // inertia set below would show a press that stops the motion.
    StartMeasuring(3);
    m_window->SetInteractiveMode(11);
    Nav().autoAction = kMotionPanInertia;
    const InputSnapshot before = Snapshot();
    Click(100, 50, 100, 50, 0);
    SendAt(WM_RBUTTONDOWN, 30, 30);
    Wheel(120);
    Send(WM_KEYUP, 'J');
    SendAt(WM_MBUTTONDOWN, 40, 40);
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(InputDispatchTest, ClickTiming) {
    struct Case {
        uint32_t afterMs;
        int dx;
        bool click;
    };
    // Two rules make a click: a short hold, where 90 ms passes and 150 does not, or a release
    // within 2 pixels of the press. The second has a time limit too: at 900 ms it holds, at 1000
    // ms even an unmoved button is no click.
    const Case cases[] = {
        {150, 5, false}, // too slow to be quick, too far to be still
        {90, 5, true},   // quick: a click wherever it lies
        {900, 2, true},  // still: within 2 pixels
        {900, 3, false}, {1000, 0, false},
    };
    for (const Case &c : cases) {
        // Starting again empties the point list, so each case counts only its own click.
        StartMeasuring(3);
        Nav().autoAction = kMotionNone;
        Click(100, 50, 100 + c.dx, 50, c.afterMs);
        EXPECT_EQ(m_window->GetMeasurePoints().size(), c.click ? 1u : 0u) << c.afterMs << " ms";
        // A drag that is not a click glides on.
        EXPECT_EQ(Nav().autoAction, c.click ? kMotionNone : kMotionPanInertia) << c.afterMs;
    }
}

TEST_F(InputDispatchTest, MeasuringTheSamePointTwiceAddsItOnce) {
    StartMeasuring(3);
    Click(100, 50, 100, 50, 0);
    Click(100, 50, 100, 50, 0);
    EXPECT_EQ(m_window->GetMeasurePoints().size(), 1u);
    // State 1 is a measurement in progress and 2 a finished one.
    EXPECT_EQ(m_window->GetMeasureState(), 1);
    Click(150, 50, 150, 50, 0);
    EXPECT_EQ(m_window->GetMeasurePoints().size(), 2u);
    // A right click ends the measurement; the next click starts a new one.
    SendAt(WM_RBUTTONDOWN, 150, 50);
    SendAt(WM_RBUTTONUP, 150, 50);
    EXPECT_EQ(m_window->GetMeasureState(), 2);
    Click(60, 50, 60, 50, 0);
    EXPECT_EQ(m_window->GetMeasureState(), 1);
    EXPECT_EQ(m_window->GetMeasurePoints().size(), 1u);
}

TEST_F(InputDispatchTest, TwoPointMeasurement) {
    StartMeasuring(5);
    Click(100, 50, 100, 50, 0);
    EXPECT_EQ(m_window->GetMeasureState(), 1);
    Click(150, 50, 150, 50, 0);
    // In mode 5 the second click finishes the measurement by itself, while mode 3 above runs on
    // until a right click.
    EXPECT_EQ(m_window->GetMeasureState(), 2);
    EXPECT_GT(kmt::Distance(m_window->GetMeasureStart(), m_window->GetMeasureEnd()), 1.0);
}

TEST_F(InputDispatchTest, JKeyUpTogglesTheJoystick) {
    EXPECT_FALSE(m_window->IsJoystickEnabled());
    Send(WM_KEYDOWN, 'J');
    // The press must not toggle: a held key repeats its key-down message and would flip the
    // joystick on and off.
    EXPECT_FALSE(m_window->IsJoystickEnabled());
    Send(WM_KEYUP, 'J');
    EXPECT_TRUE(m_window->IsJoystickEnabled());
    Send(WM_KEYUP, 'J');
    EXPECT_FALSE(m_window->IsJoystickEnabled());
}

TEST_F(InputDispatchTest, CtrlWheelChangesTheStereoDepth) {
    struct Case {
        int32_t depth;
        int delta;
        int32_t expected;
    };
    // One notch of 120 changes the depth by 1, but -240 takes 3 off (50 to 47), so the change is
    // not proportional to the delta.
    const Case cases[] = {{99, 120, 100}, {1, -120, 0}, {50, 120, 51}, {50, -240, 47}};
    Key(VK_CONTROL, true);
    for (const Case &c : cases) {
        GetNavigationSettings().stereoDepth = c.depth;
        Wheel(c.delta);
        EXPECT_EQ(GetNavigationSettings().stereoDepth.load(), c.expected) << c.depth;
        // With Ctrl held the wheel is used up by the depth, and nothing is left over to move the
        // camera.
        EXPECT_EQ(Nav().wheelDelta, 0.0f);
    }
    // Released again so the key does not stay down for whatever follows.
    Key(VK_CONTROL, false);
}

TEST_F(InputDispatchTest, ADoubleClickFliesFourFifthsOfTheWay) {
    Place(World(2000.0, 0.0, 0.0), 0.0, 0.0);
    SendAt(WM_LBUTTONDBLCLK, 100, 50);
    ASSERT_EQ(Nav().autoAction, kMotionFlight);
    // Straight down from 2000 m the flight covers 1600 m, which leaves a fifth, 400 m.
    EXPECT_NEAR(Nav().flight.target.x, 0.2 * 2000.0, 1e-3);
}

TEST_F(InputDispatchTest, LosingTheFocusEndsEveryDrag) {
    // Both drags are started and no release is sent, so only the loss of focus can end them.
    SendAt(WM_LBUTTONDOWN, 10, 10);
    SendAt(WM_MBUTTONDOWN, 10, 10);
    Send(WM_KILLFOCUS);
    EXPECT_FALSE(Nav().bLeftDrag);
    EXPECT_FALSE(Nav().bMiddleDrag);
    EXPECT_FALSE(m_window->HasFocus());
    Send(WM_SETFOCUS);
    EXPECT_TRUE(m_window->HasFocus());
}

TEST_F(InputDispatchTest, RawInputRecordsAreLengthChecked) {
    SetRawInputDeviceListForTesting([](std::vector<RawInputDeviceInfo> &devices) {
        RawInputDeviceInfo d;
        d.usagePage = 1;
        d.usage = 8;
        devices.push_back(d);
        return true;
    });
    Mouse3DDevice &device = Mouse3DDevice::Instance();
    ASSERT_TRUE(device.RegisterDevices());
    // After the leading byte come three signed 16-bit values, low byte first: 00 01 is 256 and 80
    // FF is -128.
    const uint8_t report[7] = {1, 0x00, 0x01, 0x80, 0xFF, 0x00, 0x00}; // 256, -128, 0
    std::vector<uint8_t> record = MakeHidRecord(report, sizeof report);
    Send(WM_INPUT, 0, StoreRawInput(record.data(), record.size()));
    double t[3];
    device.GetTranslation(t);
    // Readings are divided by 128: 256 becomes 2 and -128 becomes -1.
    EXPECT_EQ(t[0], 2.0);
    EXPECT_EQ(t[1], -1.0);
    EXPECT_EQ(t[2], 0.0);
    // Cut short: ignored, as are unknown handles.
    record.resize(record.size() - 3);
    std::vector<uint8_t> cut = record;
    // Changes the low byte of the first axis. If the shortened record were accepted, the axis
    // would read 0x017F = 383, or about 2.99, and the check for 2.0 below would fail.
    cut[16 + 8 + 1] = 0x7F;
    Send(WM_INPUT, 0, StoreRawInput(cut.data(), cut.size()));
    Send(WM_INPUT, 0, 123456789);
    device.GetTranslation(t);
    EXPECT_EQ(t[0], 2.0);
    // The device is a single shared instance, so it is released before the next test; from then on
    // it refuses a translation.
    device.Release();
    SetRawInputDeviceListForTesting(nullptr);
    EXPECT_FALSE(device.SetTranslation(1.0f, 1.0f, 1.0f));
}

TEST_F(InputDispatchTest, ModelEditingEditsTheModelsFocusedWhenItBegins) {
    CModel model, later;
    ObjectRegistry &registry = m_window->GetObjectRegistry();
    registry.Register(model.GetID(), &model);
    registry.AddFocus(&model);
    m_window->SetInteractiveMode(14);
    // Focused only after the mode began, so it must not get an editor: one task is expected, not
    // two.
    registry.AddFocus(&later);
    const std::vector<ITask *> tasks = registry.GetTasks();
    ASSERT_EQ(tasks.size(), 1u);
    auto *editor = dynamic_cast<CModelEditor *>(tasks[0]);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetObject(), &model);
    // A press goes to the editor, not to a drag of the ground.
    SendAt(WM_LBUTTONDOWN, 50, 50);
    EXPECT_FALSE(Nav().bLeftDrag);
    SendAt(WM_LBUTTONUP, 50, 50);
    // Asking for the mode again adds no second editor; leaving it ends the
    // editor.
    m_window->SetInteractiveMode(14);
    EXPECT_EQ(registry.GetTasks().size(), 1u);
    m_window->SetInteractiveMode(0);
    EXPECT_TRUE(registry.GetTasks().empty());
    // The registry holds pointers to models on this test's stack, so they have to be taken out
    // before the models are destroyed. The second model was only focused, never registered, so
    // clearing the focus is enough for it.
    registry.ClearFocus();
    registry.Remove(model.GetID());
}

} // namespace
} // namespace navtest

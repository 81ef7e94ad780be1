/*
 * Reads a joystick and turns its state into viewer motion through a mapping of text field names.
 * PollJoystick fills a DIJOYSTATE2; EvaluateJoystickMapping then evaluates the names of each slot
 * as buttons or as an axis, and both kinds read their fields through GetJoystickFieldValue.
 * Opening, polling and releasing share one device under a mutex, while the evaluation functions
 * work on their arguments and constant tables. The default mapping is built during static
 * initialisation and copied to the active one.
 */
#include "viewer/Joystick.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// Base names in state order; an empty offset marks the names that name a
// whole array and cannot be read.
struct BaseField {
    const char *name;
    std::ptrdiff_t offset; // -1: not readable
};

// Byte offsets let a field be picked by name at run time.
#define FIELD(member) static_cast<std::ptrdiff_t>(offsetof(DIJOYSTATE2, member))
// The order matters: BuildDefaults takes names by position, 0 and 1 for the x and y positions and
// 5 for the z rotation.
const BaseField kBaseFields[30] = {
    {"x-axis position", FIELD(lX)},
    {"y-axis position", FIELD(lY)},
    {"z-axis position", FIELD(lZ)},
    {"x-axis rotation", FIELD(lRx)},
    {"y-axis rotation", FIELD(lRy)},
    {"z-axis rotation", FIELD(lRz)},
    {"extra axes positions", -1},
    {"POV directions", -1},
    {"128 buttons", -1},
    {"x-axis velocity", FIELD(lVX)},
    {"y-axis velocity", FIELD(lVY)},
    {"z-axis velocity", FIELD(lVZ)},
    {"x-axis angular velocity", FIELD(lVRx)},
    {"y-axis angular velocity", FIELD(lVRy)},
    {"z-axis angular velocity", FIELD(lVRz)},
    {"extra axes velocities", -1},
    {"x-axis acceleration", FIELD(lAX)},
    {"y-axis acceleration", FIELD(lAY)},
    {"z-axis acceleration", FIELD(lAZ)},
    {"x-axis angular acceleration", FIELD(lARx)},
    {"y-axis angular acceleration", FIELD(lARy)},
    {"z-axis angular acceleration", FIELD(lARz)},
    {"extra axes accelerations", -1},
    {"x-axis force", FIELD(lFX)},
    {"y-axis force", FIELD(lFY)},
    {"z-axis force", FIELD(lFZ)},
    {"x-axis torque", FIELD(lFRx)},
    {"y-axis torque", FIELD(lFRy)},
    {"z-axis torque", FIELD(lFRz)},
    {"extra axes forces", -1},
};

// Indexed tables: prefix, count, first field offset (-1: built but not
// searched, as the POV names).
struct IndexedTable {
    const char *prefix;
    int count;
    std::ptrdiff_t offset;
    // Buttons take one byte each; the other searched tables hold four-byte values.
    bool isByte;
};
// JoystickSliderName uses row 0 and JoystickButtonName row 2, so rows must not be reordered
// without changing them.
const IndexedTable kIndexedTables[] = {
    {"extra axes positions ", 2, FIELD(rglSlider), false},
    {"POV directions ", 4, -1, false},
    {"button ", 128, FIELD(rgbButtons), true},
    {"extra axes velocities ", 2, FIELD(rglVSlider), false},
    {"extra axes accelerations ", 2, FIELD(rglASlider), false},
    {"extra axes forces ", 2, FIELD(rglFSlider), false},
};
#undef FIELD

// Dead zone of the stick axes (the speed axis has none).
constexpr int32_t kDeadZone = 199;

std::mutex g_joystickMutex;
// Access only with g_joystickMutex held; null means no device is open.
std::unique_ptr<platform::JoystickDevice> g_pJoystick;

int32_t ReadInt(const DIJOYSTATE2 &state, std::ptrdiff_t offset) {
    int32_t v = 0;
    // The offset is in bytes, hence the byte pointer; memcpy reads the value without a typed
    // pointer into the struct.
    std::memcpy(&v, reinterpret_cast<const uint8_t *>(&state) + offset, sizeof v);
    return v;
}

bool BuildDefaults() {
    JoystickFieldTable &d = g_defaultJoystickMapping;
    const std::vector<std::string> &base = JoystickBaseFieldNames();
    // A trailing minus marks the name as an axis whose reading is negated, see
    // EvaluateJoystickAxis.
    d.slots[JoystickFieldTable::kForward] = {base[1] + "-"};
    d.slots[JoystickFieldTable::kStrafe] = {base[0] + "-"};
    d.slots[JoystickFieldTable::kPitchUp] = {JoystickButtonName(0)};
    d.slots[JoystickFieldTable::kPitchDown] = {JoystickButtonName(3)};
    d.slots[JoystickFieldTable::kClimb] = {JoystickButtonName(1)};
    d.slots[JoystickFieldTable::kSink] = {JoystickButtonName(2)};
    d.slots[JoystickFieldTable::kTurn] = {base[5] + "-"};
    d.slots[JoystickFieldTable::kSpeed] = {JoystickSliderName(0) + "-"};
    d.slots[JoystickFieldTable::kBoost] = {JoystickButtonName(3)};
    // The active mapping is a separate copy, so changing it leaves the defaults intact.
    g_joystickMapping = d;
    return true;
}

} // namespace

// Both tables must stay defined above g_joystickNamesBuilt: globals of one source file are
// initialised in order of definition, and BuildDefaults assigns to them.
JoystickFieldTable g_defaultJoystickMapping;
JoystickFieldTable g_joystickMapping;
namespace {
// Built at load, after the tables above.
const bool g_joystickNamesBuilt = BuildDefaults();
} // namespace

const std::vector<std::string> &JoystickBaseFieldNames() {
    // Built on the first call, which makes the names available to BuildDefaults during static
    // initialisation.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const BaseField &f : kBaseFields)
            n.emplace_back(f.name);
        return n;
    }();
    return names;
}

std::string JoystickButtonName(int index) {
    return kIndexedTables[2].prefix + std::to_string(index);
}

std::string JoystickSliderName(int index) {
    return kIndexedTables[0].prefix + std::to_string(index);
}

int32_t InitJoystick(HWND) {
    // The device is opened before the lock is taken, so a concurrent poll does not wait for the
    // search.
    auto device = platform::JoystickDevice::OpenFirst();
    std::lock_guard lock(g_joystickMutex);
    // A later start replaces the device of an earlier one.
    g_pJoystick = std::move(device);
    return g_pJoystick ? platform::kJoystickOk : platform::kJoystickNotFound;
}

// Without a device, or when Poll fails, the state is left untouched, so the caller must pass it in
// already cleared.
int32_t PollJoystick(DIJOYSTATE2 &state) {
    std::lock_guard lock(g_joystickMutex);
    if (!g_pJoystick)
        return platform::kJoystickNotFound;
    if (g_pJoystick->Poll() != platform::kJoystickOk) {
        // Unplugged: this frame reads the cleared state, later ones no device.
        g_pJoystick.reset();
        return platform::kJoystickOk;
    }
    return g_pJoystick->GetState(state);
}

void ReleaseJoystick() {
    std::lock_guard lock(g_joystickMutex);
    g_pJoystick.reset();
}

// Tries the exact base names first, then a prefix plus index. On false, value is unchanged.
bool GetJoystickFieldValue(int32_t &value, const DIJOYSTATE2 &state, const std::string &name) {
    for (const BaseField &f : kBaseFields) {
        if (name == f.name) {
            if (f.offset < 0)
                return false;
            value = ReadInt(state, f.offset);
            return true;
        }
    }
    for (const IndexedTable &t : kIndexedTables) {
        if (t.offset < 0 || name.rfind(t.prefix, 0) != 0)
            continue;
        const std::string digits = name.substr(std::strlen(t.prefix));
        // The limit of three digits keeps stoi within range.
        if (digits.empty() || digits.size() > 3 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const int index = std::stoi(digits);
        // Converting back rejects leading zeros, so each field has one spelling: "button 7" is
        // found, "button 07" is not, and "button 128" is past the end.
        if (index >= t.count || std::to_string(index) != digits)
            continue;
        value = t.isByte ? state.rgbButtons[index] : ReadInt(state, t.offset + 4 * index);
        return true;
    }
    return false;
}

// All names must read nonzero, so several names form a chord; an empty list yields pressed. An
// empty or unreadable name fails the call and leaves pressed as it was.
bool EvaluateJoystickButtons(bool &pressed, const DIJOYSTATE2 &state,
                             const std::vector<std::string> &names) {
    bool all = true;
    for (const std::string &name : names) {
        int32_t v = 0;
        if (name.empty() || !GetJoystickFieldValue(v, state, name))
            return false;
        all = all && v != 0;
    }
    pressed = all;
    return true;
}

// Exactly one name must end in + or -, giving the axis and its sign; the others are conditions
// that must be nonzero. With "y-axis position-" and "button 4", a reading of 600 gives -600 while
// the button is held and 0 otherwise.
bool EvaluateJoystickAxis(int32_t &value, const DIJOYSTATE2 &state,
                          const std::vector<std::string> &names) {
    bool conditions = true;
    bool haveAxis = false;
    int32_t axis = 0;
    for (const std::string &name : names) {
        if (name.empty())
            return false;
        const char last = name.back();
        if (last == '+' || last == '-') {
            if (haveAxis)
                return false;
            int32_t v = 0;
            if (!GetJoystickFieldValue(v, state, name.substr(0, name.size() - 1)))
                return false;
            axis = last == '-' ? -v : v;
            haveAxis = true;
        } else {
            int32_t v = 0;
            if (!GetJoystickFieldValue(v, state, name))
                v = 0; // a name in no table counts as released
            conditions = conditions && v != 0;
        }
    }
    if (!haveAxis)
        return false;
    value = conditions ? axis : 0;
    return true;
}

bool EvaluateJoystickMapping(JoystickControls &controls, const DIJOYSTATE2 &state,
                             const JoystickFieldTable &mapping, double speedScale, double baseSpeed,
                             double turnScale, double boostFactor) {
    using S = JoystickFieldTable;
    // A slot that cannot be evaluated counts as not pressed.
    const auto button = [&](int slot) {
        bool pressed = false;
        return EvaluateJoystickButtons(pressed, state, mapping.slots[slot]) && pressed;
    };
    const bool climb = button(S::kClimb);
    const bool sink = button(S::kSink);
    const bool boost = button(S::kBoost);
    const bool pitchDown = button(S::kPitchDown);
    const bool pitchUp = button(S::kPitchUp);
    const auto axis = [&](int slot, bool &ok) {
        int32_t v = 0;
        ok = EvaluateJoystickAxis(v, state, mapping.slots[slot]);
        return ok ? v : 0;
    };
    bool ok = false;
    // A failed axis reads 0, and ok is overwritten by each call; only the speed axis decides the
    // return value.
    int32_t forward = axis(S::kForward, ok);
    int32_t turn = axis(S::kTurn, ok);
    int32_t strafe = axis(S::kStrafe, ok);
    bool speedOk = false;
    const int32_t speed = axis(S::kSpeed, speedOk);

    // Maps speed readings of -1000 to 1000 onto baseSpeed to baseSpeed + speedScale: with scale
    // 100 and base 10, a reading of 0 gives 60. A failed speed axis also lands on this midpoint.
    double h = (speed + 1000.0) * speedScale / 2000.0 + baseSpeed;
    if (boost)
        h *= boostFactor;
    const auto deadZone = [](int32_t &v) {
        // Zeroes -199 to 199. Larger readings are not rescaled, so 200 starts at a fifth of full
        // speed.
        if (v > -kDeadZone - 1 && v < kDeadZone + 1)
            v = 0;
    };
    deadZone(forward);
    deadZone(strafe);
    deadZone(turn);
    controls.forward = forward / 1000.0 * h;
    controls.strafe = strafe / 1000.0 * h;
    // Boost is applied here explicitly because turning does not depend on h, which already
    // contains it.
    controls.turn = turn / 1000.0 * turnScale * (boost ? boostFactor : 1.0);
    // Opposite buttons cancel out; one alone gives half of h.
    controls.climb = h * ((climb ? 1 : 0) - (sink ? 1 : 0)) / 2.0;
    controls.pitch = turnScale * ((pitchUp ? 1 : 0) - (pitchDown ? 1 : 0)) / 2.0;
    // The controls are filled in even when this is false.
    return speedOk;
}

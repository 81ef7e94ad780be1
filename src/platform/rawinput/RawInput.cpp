/*
 * Turns the evdev events of six-axis controllers into HID-style records that a window fetches by
 * handle. Registration opens the controllers; each pump then drains them, stores a record per
 * report and posts WM_INPUT with its handle, and fetching the record also releases it.
 * Controllers, waiting records and the test list are shared state under one mutex. That mutex is
 * not recursive, so code that holds it must not call a function here that locks it.
 */
#include "platform/rawinput/RawInput.h"

#include <linux/input.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/evdev/EvdevDevice.h"
#include "platform/window/Window.h"

namespace platform {
namespace {

constexpr uint16_t kGenericDesktopPage = 1;
constexpr uint16_t kMultiAxisUsage = 8;

// The axes are in the order X, Y, Z, RX, RY, RZ and persist between pumps, so an axis without a
// new event repeats its last value in the next report. The changed flag stays set until a sync
// event closes the group, even if that arrives in a later pump.
struct OpenController {
    evdev::Device device;
    int16_t axes[6] = {};
    bool changed = false;
};

std::mutex g_mutex;
std::function<bool(std::vector<RawInputDeviceInfo> &)> g_testList;
std::map<long, std::vector<uint8_t>> g_records;
long g_nextHandle = 1;
std::vector<std::unique_ptr<OpenController>> g_controllers;

bool ScanDeviceList(std::vector<RawInputDeviceInfo> &devices) {
    for (const evdev::DeviceInfo &info : evdev::ListDevices()) {
        if (info.kind != evdev::DeviceClass::MultiAxisController)
            continue;
        RawInputDeviceInfo d;
        d.name = info.path;
        d.usagePage = kGenericDesktopPage;
        d.usage = kMultiAxisUsage;
        devices.push_back(d);
    }
    return true;
}

// Absolute and relative codes share the same six slots, so ABS_RX and REL_RX both give 3. Sync
// events and other codes give -1.
int AxisIndex(uint16_t type, uint16_t code) {
    static const uint16_t abs[6] = {ABS_X, ABS_Y, ABS_Z, ABS_RX, ABS_RY, ABS_RZ};
    static const uint16_t rel[6] = {REL_X, REL_Y, REL_Z, REL_RX, REL_RY, REL_RZ};
    const uint16_t *codes = type == EV_ABS ? abs : type == EV_REL ? rel : nullptr;
    if (!codes)
        return -1;
    for (int i = 0; i < 6; ++i)
        if (codes[i] == code)
            return i;
    return -1;
}

// Call without g_mutex held, because storing and releasing the record both lock it. Reads three
// values and writes each low byte first, so -2 becomes the bytes FE FF.
void PutReport(HWND hWnd, uint8_t id, const int16_t *values) {
    uint8_t report[7] = {id};
    for (int i = 0; i < 3; ++i) {
        const uint16_t v = static_cast<uint16_t>(values[i]);
        report[1 + 2 * i] = static_cast<uint8_t>(v & 0xFF);
        report[2 + 2 * i] = static_cast<uint8_t>(v >> 8);
    }
    const std::vector<uint8_t> record = MakeHidRecord(report, sizeof report);
    // Stored before the post, so the record is already there when the window handles the message.
    const long handle = StoreRawInput(record.data(), record.size());
    if (!PostMessage(hWnd, WM_INPUT, 0, handle))
        GetRawInputData(handle, nullptr, 0); // nobody will read it
}

} // namespace

bool GetRawInputDeviceList(std::vector<RawInputDeviceInfo> &devices) {
    // The function is copied under the lock and called outside it, so a test list may itself call
    // into this interface without a deadlock.
    std::function<bool(std::vector<RawInputDeviceInfo> &)> list;
    {
        std::lock_guard lock(g_mutex);
        list = g_testList;
    }
    devices.clear();
    return list ? list(devices) : ScanDeviceList(devices);
}

void SetRawInputDeviceListForTesting(std::function<bool(std::vector<RawInputDeviceInfo> &)> list) {
    std::lock_guard lock(g_mutex);
    g_testList = std::move(list);
}

bool RegisterRawInputDevices(const RAWINPUTDEVICE *devices, uint32_t count) {
    if (!devices || count == 0)
        return false;
    bool multiAxis = false;
    for (uint32_t i = 0; i < count; ++i)
        multiAxis = multiAxis || (devices[i].usUsagePage == kGenericDesktopPage &&
                                  devices[i].usUsage == kMultiAxisUsage);
    std::lock_guard lock(g_mutex);
    // This return leaves controllers opened by an earlier registration open.
    if (g_testList || !multiAxis)
        return true; // nothing to open for test lists or vendor pages alone
    // The old set is dropped first, so registering again does not hold the same controller twice.
    // A device that cannot be opened is skipped, and the call still succeeds.
    g_controllers.clear();
    for (const evdev::DeviceInfo &info : evdev::ListDevices()) {
        if (info.kind != evdev::DeviceClass::MultiAxisController)
            continue;
        auto controller = std::make_unique<OpenController>();
        if (controller->device.Open(info.path))
            g_controllers.push_back(std::move(controller));
    }
    return true;
}

void UnregisterRawInputDevices() {
    std::lock_guard lock(g_mutex);
    g_controllers.clear();
}

long StoreRawInput(const uint8_t *record, size_t size) {
    std::lock_guard lock(g_mutex);
    const long handle = g_nextHandle++;
    if (g_nextHandle <= 0)
        g_nextHandle = 1;
    g_records[handle].assign(record, record + size);
    return handle;
}

// A handle works once: a second call with it returns -1. The record goes even when out is null or
// the capacity is too small, so bytes that did not fit are lost; with a null out the result is
// still the smaller of record size and capacity.
int32_t GetRawInputData(long handle, uint8_t *out, uint32_t capacity) {
    std::lock_guard lock(g_mutex);
    auto it = g_records.find(handle);
    if (it == g_records.end())
        return -1;
    const uint32_t size = static_cast<uint32_t>(std::min<size_t>(it->second.size(), capacity));
    if (out && size)
        std::memcpy(out, it->second.data(), size);
    g_records.erase(it);
    return static_cast<int32_t>(size);
}

// Integers are little-endian and bytes 8 to 15 stay 0. A 7-byte report gives 31 bytes: the type at
// 0, the total 31 at 4, the report size 7 at 16, the count 1 at 20 and the report from 24.
std::vector<uint8_t> MakeHidRecord(const uint8_t *report, uint32_t size) {
    constexpr uint32_t kHeader = 16;
    std::vector<uint8_t> record(kHeader + 8 + size, 0);
    const auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            record[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(0, RIM_TYPEHID);
    put32(4, static_cast<uint32_t>(record.size()));
    put32(kHeader, size);
    put32(kHeader + 4, 1);
    if (size)
        std::memcpy(record.data() + kHeader + 8, report, size);
    return record;
}

int PumpRawInput(HWND hWnd) {
    int posted = 0;
    // Reports are gathered under the lock and posted after it is released, since PutReport takes
    // the same mutex.
    std::vector<std::pair<uint8_t, std::array<int16_t, 3>>> reports;
    {
        std::lock_guard lock(g_mutex);
        for (auto it = g_controllers.begin(); it != g_controllers.end();) {
            OpenController &c = **it;
            std::vector<evdev::Event> events;
            if (!c.device.ReadPending(events)) {
                it = g_controllers.erase(it); // unplugged: no device from now on
                continue;
            }
            for (const evdev::Event &e : events) {
                const int axis = AxisIndex(e.type, e.code);
                if (axis >= 0) {
                    // The event value replaces the old one, for relative axes too, and is limited
                    // to 16 bits: 40000 becomes 32767 where a bare cast would turn it negative.
                    c.axes[axis] =
                        static_cast<int16_t>(std::clamp<int32_t>(e.value, -32768, 32767));
                    c.changed = true;
                } else if (e.type == EV_SYN && c.changed) {
                    // One sync yields both reports even if only one half moved, so a single
                    // changed axis results in two messages.
                    reports.push_back({1, {c.axes[0], c.axes[1], c.axes[2]}});
                    reports.push_back({2, {c.axes[3], c.axes[4], c.axes[5]}});
                    c.changed = false;
                }
            }
            ++it;
        }
    }
    for (const auto &[id, values] : reports) {
        PutReport(hWnd, id, values.data());
        ++posted;
    }
    return posted;
}

} // namespace platform

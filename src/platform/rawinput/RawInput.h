#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/window/WindowTypes.h"

// Raw input of HID devices (the six-axis controller) in the shape of the
// Win32 raw-input interface, over the Linux event interface.
namespace platform {

inline constexpr uint32_t RIM_TYPEHID = 2;

// One attached device as the device list and its device information
// report it.
struct RawInputDeviceInfo {
    uint32_t type = RIM_TYPEHID;
    std::string name;
    uint16_t usagePage = 0;
    uint16_t usage = 0;
};

// A registration entry: usage page, usage, flags, target window.
struct RAWINPUTDEVICE {
    uint16_t usUsagePage = 0;
    uint16_t usUsage = 0;
    uint32_t dwFlags = 0;
    HWND hwndTarget = nullptr;
};

// The attached devices; false when the list cannot be fetched. A six-axis
// controller is reported as HID usage page 1, usage 8.
bool GetRawInputDeviceList(std::vector<RawInputDeviceInfo> &devices);
// Replaces the device list (tests); an empty function restores it.
void SetRawInputDeviceListForTesting(std::function<bool(std::vector<RawInputDeviceInfo> &)> list);
// Registers the usages whose devices report raw input; false on failure.
bool RegisterRawInputDevices(const RAWINPUTDEVICE *devices, uint32_t count);
void UnregisterRawInputDevices();

// A raw-input record waiting for its WM_INPUT message: returns the handle
// the message carries in lParam.
long StoreRawInput(const uint8_t *record, size_t size);
// Copies the record of the handle (at most capacity bytes) and releases it.
// Returns the bytes copied, or -1 for an unknown handle.
int32_t GetRawInputData(long handle, uint8_t *out, uint32_t capacity);
// Builds the HID record (16-byte header, report size and count, report) of
// one report.
std::vector<uint8_t> MakeHidRecord(const uint8_t *report, uint32_t size);

// Reads the registered devices without blocking and posts one WM_INPUT to
// the window per report: report 1 translation, 2 rotation (three 16-bit
// values each). Returns the number of messages posted.
int PumpRawInput(HWND hWnd);

} // namespace platform

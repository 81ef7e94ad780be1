#pragma once

#include <cstdint>

namespace platform {

// Local calendar time split the way the engine's logs and reports print it.
struct SystemTime {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;     // 1..12
    uint16_t wDayOfWeek = 0; // 0 = Sunday
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

// Source of every time reading the engine takes. Tests install their own
// (ManualClock) so that time stamps, file names and time-outs are fixed.
class ClockSource {
public:
    virtual ~ClockSource() = default;
    // Milliseconds since an arbitrary start; wraps at 2^32 like timeGetTime.
    virtual uint32_t TickCount() = 0;
    virtual int64_t PerformanceCounter() = 0;
    virtual int64_t PerformanceFrequency() = 0;
    virtual SystemTime LocalTime() = 0;
};

// Installs a clock for the whole process; nullptr restores the system clock.
// Returns the clock that was installed before.
ClockSource *SetClockSource(ClockSource *clock);

// Milliseconds of the system timer, 32 bits, wrapping after about 49.7 days.
uint32_t timeGetTime();
// High-resolution counter and its ticks per second; both always succeed here.
bool QueryPerformanceCounter(int64_t *count);
bool QueryPerformanceFrequency(int64_t *frequency);
void GetLocalTime(SystemTime *time);
SystemTime GetLocalTime();

void Sleep(uint32_t milliseconds);

// A clock that only moves when told to. Counter frequency is 1 MHz.
class ManualClock : public ClockSource {
public:
    static constexpr int64_t kFrequency = 1000000;

    uint32_t TickCount() override { return m_tick; }
    int64_t PerformanceCounter() override { return m_counter; }
    int64_t PerformanceFrequency() override { return kFrequency; }
    SystemTime LocalTime() override { return m_localTime; }

    void SetTickCount(uint32_t tick) { m_tick = tick; }
    void SetLocalTime(const SystemTime &time) { m_localTime = time; }
    // Moves the tick count (wrapping) and the performance counter together.
    void Advance(uint32_t milliseconds) {
        m_tick += milliseconds;
        m_counter += static_cast<int64_t>(milliseconds) * (kFrequency / 1000);
    }

private:
    uint32_t m_tick = 0;
    int64_t m_counter = 0;
    SystemTime m_localTime{2000, 1, 6, 1, 0, 0, 0, 0};
};

// Installs a clock for the lifetime of the guard (tests).
class ScopedClockSource {
public:
    explicit ScopedClockSource(ClockSource *clock) : m_previous(SetClockSource(clock)) {}
    ~ScopedClockSource() { SetClockSource(m_previous); }
    ScopedClockSource(const ScopedClockSource &) = delete;
    ScopedClockSource &operator=(const ScopedClockSource &) = delete;

private:
    ClockSource *m_previous;
};

} // namespace platform

/*
 * Serves the process's tick count, performance counter, calendar time and sleep. The reading
 * functions load one atomic pointer and ask the clock behind it; that pointer is never null and
 * starts at the built-in clock, which is read through clock_gettime. SetClockSource swaps it.
 * Sleep bypasses the pointer, so it waits real time even while another clock is installed.
 */
#include "platform/time/Clock.h"

#include <atomic>
#include <ctime>
#include <time.h>

namespace platform {
namespace {

class SystemClock : public ClockSource {
public:
    uint32_t TickCount() override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u +
                            static_cast<uint64_t>(now.tv_nsec) / 1000000u;
        return static_cast<uint32_t>(ms); // wraps like the Win32 timer
    }
    int64_t PerformanceCounter() override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
    int64_t PerformanceFrequency() override { return 1000000000; }
    SystemTime LocalTime() override {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        tm local{};
        localtime_r(&now.tv_sec, &local);
        SystemTime t;
        // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
        t.wYear = static_cast<uint16_t>(local.tm_year + 1900);
        t.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
        t.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
        t.wDay = static_cast<uint16_t>(local.tm_mday);
        t.wHour = static_cast<uint16_t>(local.tm_hour);
        t.wMinute = static_cast<uint16_t>(local.tm_min);
        t.wSecond = static_cast<uint16_t>(local.tm_sec);
        t.wMilliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
        return t;
    }
};

SystemClock g_systemClock;
std::atomic<ClockSource *> g_clock{&g_systemClock};

} // namespace

// Answers null in place of the built-in clock, so the result can be passed back later to restore
// whatever was there. The clock is not owned and must outlive its installation.
ClockSource *SetClockSource(ClockSource *clock) {
    ClockSource *previous = g_clock.exchange(clock ? clock : &g_systemClock);
    return previous == &g_systemClock ? nullptr : previous;
}

uint32_t timeGetTime() {
    return g_clock.load()->TickCount();
}

bool QueryPerformanceCounter(int64_t *count) {
    if (!count)
        return false;
    *count = g_clock.load()->PerformanceCounter();
    return true;
}

bool QueryPerformanceFrequency(int64_t *frequency) {
    if (!frequency)
        return false;
    *frequency = g_clock.load()->PerformanceFrequency();
    return true;
}

void GetLocalTime(SystemTime *time) {
    if (time)
        *time = g_clock.load()->LocalTime();
}

SystemTime GetLocalTime() {
    return g_clock.load()->LocalTime();
}

void Sleep(uint32_t milliseconds) {
    timespec span{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal can end nanosleep early; it then leaves the remaining time in span, so the loop
    // sleeps only the rest.
    while (nanosleep(&span, &span) != 0) {
    }
}

} // namespace platform

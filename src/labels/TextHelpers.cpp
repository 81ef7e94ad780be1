/*
 * Small helpers for file names, timing and terrain height, where a missing dot, counter or window
 * yields an empty or zero result rather than an error.
 */
#include "labels/TextHelpers.h"

#include <cwctype>

#include "platform/time/Clock.h"
#include "scene/SceneWindow.h"

std::wstring GetFileExtensionLower(const std::wstring &name) {
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos)
        return std::wstring();
    // A trailing dot yields an empty string, as having no dot does; "a.tar.GZ" yields "gz".
    std::wstring extension = name.substr(dot + 1);
    for (wchar_t &c : extension)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return extension;
}

double GetPerfTimeMs() {
    static const double msPerTick = [] {
        int64_t frequency = 0;
        platform::QueryPerformanceFrequency(&frequency);
        // With no frequency the factor is 0, so each call answers 0.
        return frequency > 0 ? 1000.0 / double(frequency) : 0.0;
    }();
    int64_t count = 0;
    platform::QueryPerformanceCounter(&count);
    return double(count) * msPerTick;
}

double GetGroundHeightAt(double longitude, double latitude) {
    ISceneWindow *window = SceneWindows::Current();
    return window ? window->GetGroundHeight(longitude, latitude, GroundHeightFinest) : 0.0;
}

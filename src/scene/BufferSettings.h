#pragma once

#include <cstdint>

// The process-wide settings of buffer zones (the viewer's topological
// analysis facade keeps them). The values are those of the facade's
// enumerations: cap 1 round, 2 flat, 3 square; join 1 round, 2 mitre,
// 3 bevel; side curve 1 both sides, 2 left, other values right; side area 2
// buffers a polygon's exterior ring only.
struct BufferStyle {
    int32_t capStyle = 1;
    int32_t joinStyle = 1;
    int32_t sideCurve = 1;
    int32_t sideArea = 1;
    double mitreLimit = 0.5;
};

class IBufferSettings {
public:
    virtual BufferStyle GetBufferStyle() const = 0;

protected:
    ~IBufferSettings() = default;
};

namespace BufferSettings {
// The viewer installs its facade once; null goes back to the defaults.
void Install(const IBufferSettings *settings);
// The installed settings, or the defaults when none are installed.
BufferStyle Current();
} // namespace BufferSettings

#pragma once

#include <cstdint>
#include <string>

#include "scene/NodeVisitor.h"

// Looks for an object with a tooltip under a window point, once per hover.
//
// Declared: no object class answers hover queries yet; UpdateToolTip finds
// nothing.
class IntersectToolTipHoverVisitor : public NodeVisitor {
public:
    // Declared: always false (nothing found), the text stays empty.
    bool UpdateToolTip(int32_t, int32_t) { return false; }
    const std::wstring &ToolTip() const { return m_toolTip; }

private:
    std::wstring m_toolTip;
};

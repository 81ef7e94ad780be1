#pragma once

#include <cstdint>

#include "scene/CLocation.h"

namespace test {

// A scene object of a kind of the test's own: registered with
// FilterShapes, the kind lends a filter the shape the test wants.
class ShapedObject : public CLocation {
public:
    explicit ShapedObject(uint8_t type) : m_type(type) {}
    uint8_t GetType() const override { return m_type; }

private:
    uint8_t m_type;
};

} // namespace test

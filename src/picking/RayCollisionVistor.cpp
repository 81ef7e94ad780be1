#include "picking/RayCollisionVistor.h"

#include <atomic>

namespace {
std::atomic<bool> g_singleSidedTriangleTest{true};
} // namespace

bool GetSingleSidedTriangleTest() {
    return g_singleSidedTriangleTest.load();
}

void SetSingleSidedTriangleTest(bool singleSided) {
    g_singleSidedTriangleTest = singleSided;
}

ScopedDoubleSidedPick::ScopedDoubleSidedPick(bool active)
    : m_active(active), m_previous(GetSingleSidedTriangleTest()) {
    if (m_active)
        SetSingleSidedTriangleTest(false);
}

ScopedDoubleSidedPick::~ScopedDoubleSidedPick() {
    if (m_active)
        SetSingleSidedTriangleTest(m_previous);
}

void RayCollisionVistor::SetRay(const kmt::Vector3D &origin, const kmt::Vector3D &direction,
                                double length) {
    m_previousOrigin = m_origin;
    m_previousDirection = m_direction;
    m_previousLength = m_length;
    m_origin = origin;
    m_direction = direction;
    m_length = length;
}

void RayCollisionVistor::SetTolerances(double a, double b, double c) {
    m_tolerances[0] = a;
    m_tolerances[1] = b;
    m_tolerances[2] = c;
}

/*
 * Keeps the nearest accepted hit of a ray query, along with the ray set before the current one,
 * and holds the process-wide switch between single-sided and double-sided triangle tests.
 */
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

// Puts back the value read at construction, so nested scopes have to end in reverse order. An
// inactive scope leaves the switch alone.
ScopedDoubleSidedPick::~ScopedDoubleSidedPick() {
    if (m_active)
        SetSingleSidedTriangleTest(m_previous);
}

void RayCollisionVistor::SetRay(const kmt::Vector3D &origin, const kmt::Vector3D &direction,
                                double length) {
    // The old ray has to be saved before the assignments below replace it.
    m_previousOrigin = ray.origin;
    m_previousDirection = ray.direction;
    m_previousLength = reach;
    ray = kmt::Ray(origin, direction);
    reach = length;
}

void RayCollisionVistor::SetTolerances(double a, double b, double c) {
    m_tolerances[0] = a;
    m_tolerances[1] = b;
    m_tolerances[2] = c;
    halfWidth = a;
    upperExtent = c;
}

void RayCollisionVistor::Accept(float distance, const kmt::Vector3D &normal, CSceneNode *node) {
    // On equal distances the earlier hit stays, and hitNode changes only together with the result.
    if (distance >= m_result.distance)
        return;
    m_result.hit = true;
    m_result.distance = distance;
    m_result.normal = normal;
    hitNode = node;
}

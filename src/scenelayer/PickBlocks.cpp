#include "scenelayer/PickBlocks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/CCoordSystem.h"
#include "picking/PickKernels.h"

using kmt::Vector3D;

namespace {

// Room for the rounding of the members' own tests, in metres: their
// coordinates are a few million metres, whose doubles are a nanometre
// apart, so a millimetre covers the roundings a thousand times over.
constexpr double kRoom = 1e-3;

bool Finite(const Vector3D &p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

} // namespace

void PickBlocks::Group(const std::vector<Member> &members, std::vector<uint32_t> &order) {
    *this = PickBlocks();
    order.resize(members.size());
    std::iota(order.begin(), order.end(), 0u);
    // Halves at the median centre along the widest extent until a part fits
    // a block; parts are made in order, so blocks come out left to right.
    struct Part {
        size_t first, count;
    };
    std::vector<Part> parts{{0, members.size()}};
    while (!parts.empty()) {
        const Part part = parts.back();
        parts.pop_back();
        if (part.count == 0)
            continue;
        uint32_t *first = order.data() + part.first;
        if (part.count <= kBlockSize) {
            AddBlock(members, first, part.count);
            continue;
        }
        constexpr double kBig = std::numeric_limits<double>::max();
        Vector3D lo(kBig, kBig, kBig), hi(-kBig, -kBig, -kBig);
        for (size_t i = 0; i < part.count; ++i) {
            const Vector3D &c = members[first[i]].center;
            lo = Vector3D(std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z));
            hi = Vector3D(std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z));
        }
        const Vector3D extent = hi - lo;
        const int axis = extent.x >= extent.y && extent.x >= extent.z ? 0
                         : extent.y >= extent.z                       ? 1
                                                                      : 2;
        auto coordinate = [&](uint32_t i) {
            const Vector3D &c = members[i].center;
            return axis == 0 ? c.x : axis == 1 ? c.y : c.z;
        };
        // Whole blocks on the left, so only the last block of a node is short.
        const size_t half =
            std::max<size_t>(kBlockSize, (part.count / 2) / kBlockSize * kBlockSize);
        // A strict weak order even with NaN coordinates (they go last).
        std::nth_element(first, first + half, first + part.count, [&](uint32_t a, uint32_t b) {
            const double ca = coordinate(a), cb = coordinate(b);
            if (std::isnan(ca) || std::isnan(cb))
                return !std::isnan(ca) && std::isnan(cb);
            return ca < cb;
        });
        // The left part is taken first.
        parts.push_back({part.first + half, part.count - half});
        parts.push_back({part.first, half});
    }
}

void PickBlocks::AddBlock(const std::vector<Member> &members, const uint32_t *first, size_t count) {
    bool open = false;
    constexpr double kBig = std::numeric_limits<double>::max();
    Vector3D lo(kBig, kBig, kBig), hi(-kBig, -kBig, -kBig);
    for (size_t i = 0; i < count; ++i) {
        const Member &m = members[first[i]];
        if (!Finite(m.center) || !std::isfinite(m.radius) || !std::isfinite(m.groundRadius)) {
            open = true;
            continue;
        }
        const Vector3D &c = m.center;
        lo = Vector3D(std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z));
        hi = Vector3D(std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z));
    }
    const Vector3D center = open ? Vector3D() : (lo + hi) * 0.5;
    double radius = 0.0, spread = 0.0, groundRadius = 0.0;
    double nearest = center.Length(); // the least distance from the earth's centre
    for (size_t i = 0; !open && i < count; ++i) {
        const Member &m = members[first[i]];
        const double d = Distance(m.center, center);
        radius = std::max(radius, d + std::max(m.radius, 0.0));
        spread = std::max(spread, d);
        groundRadius = std::max(groundRadius, m.groundRadius);
        nearest = std::min(nearest, m.center.Length());
    }
    // Points at least `nearest` from the earth's centre move on the ground
    // by at most kEarthRadius / nearest times their distance (the ground
    // projection is the projection onto the ball of radius `nearest`, which
    // never lengthens a distance, scaled up by that ratio).
    const double groundSpread =
        nearest > 0.0 ? spread * (CCoordSystem::kEarthRadius / nearest) : HUGE_VAL;
    const Vector3D ground = open || nearest <= 0.0 ? Vector3D() : ProjectToGround(center);
    m_x.push_back(center.x);
    m_y.push_back(center.y);
    m_z.push_back(center.z);
    m_radius.push_back(radius + kRoom);
    m_groundX.push_back(ground.x);
    m_groundY.push_back(ground.y);
    m_groundZ.push_back(ground.z);
    m_groundReach.push_back(groundSpread + groundRadius + kRoom);
    m_open.push_back(open || !std::isfinite(groundSpread) ? 1 : 0);
    m_first.push_back(uint32_t(m_first.back() + count));
}

void PickBlocks::MeetingSphere(const Vector3D &center, double radius,
                               std::vector<uint32_t> &out) const {
    out.clear();
    for (size_t k = 0; k < Count(); ++k) {
        const double dx = m_x[k] - center.x, dy = m_y[k] - center.y, dz = m_z[k] - center.z;
        const double reach = m_radius[k] + radius;
        // Written so that a NaN keeps the block.
        if (m_open[k] || !(dx * dx + dy * dy + dz * dz > reach * reach))
            out.push_back(uint32_t(k));
    }
}

void PickBlocks::NearOnGround(const Vector3D &groundPoint, double reach,
                              std::vector<uint32_t> &out) const {
    out.clear();
    for (size_t k = 0; k < Count(); ++k) {
        const double dx = m_groundX[k] - groundPoint.x, dy = m_groundY[k] - groundPoint.y,
                     dz = m_groundZ[k] - groundPoint.z;
        const double limit = m_groundReach[k] + reach;
        if (m_open[k] || !(dx * dx + dy * dy + dz * dz > limit * limit))
            out.push_back(uint32_t(k));
    }
}

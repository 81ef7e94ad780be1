#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Vector3D.h"

// The spheres a node's volume picks test (its entities', its children's),
// grouped in blocks of about 16 near ones, each block held by one sphere: a
// query that misses a block's sphere passes over its members without
// testing them one by one, so a node of a thousand entities costs a query
// some sixty block tests and the members of the few blocks it meets. The
// block spheres are kept coordinate by coordinate, side by side, so a
// query's tests of them run as one plain loop.
//
// Every block test is conservative: a member the query would keep is never
// in a block the query passes over, so the picks find exactly what testing
// every member finds.
class PickBlocks {
public:
    static constexpr size_t kBlockSize = 16;

    struct Member {
        kmt::Vector3D center;
        // What box, frustum and sphere queries test.
        double radius;
        // What circle and polygon queries test on the ground (with the room
        // they give large spheres).
        double groundRadius;
    };

    // Orders the members so each block's are consecutive (`order` gets the
    // member indices in that order) and makes the blocks' spheres.
    void Group(const std::vector<Member> &members, std::vector<uint32_t> &order);

    size_t Count() const { return m_radius.size(); }
    // Members of block k: positions Begin(k) to End(k) of the grouped order.
    uint32_t Begin(size_t k) const { return m_first[k]; }
    uint32_t End(size_t k) const { return m_first[k + 1]; }

    // The blocks that may hold a member a sphere test passes: a member's
    // sphere lies inside its block's, so a query sphere that misses the
    // block's misses the member's. `out` gets the block indices in order.
    void MeetingSphere(const kmt::Vector3D &center, double radius,
                       std::vector<uint32_t> &out) const;
    // The blocks that may hold a member whose ground projection comes
    // within `reach` + its ground radius of the ground point `groundPoint`
    // (the circle's and polygon's first test).
    void NearOnGround(const kmt::Vector3D &groundPoint, double reach,
                      std::vector<uint32_t> &out) const;
    // The blocks whose sphere the test accepts (for the tests done in
    // single precision: the test gives the sphere the room its rounding
    // needs).
    template <class SphereTest> void Accepted(SphereTest test, std::vector<uint32_t> &out) const {
        out.clear();
        for (size_t k = 0; k < Count(); ++k)
            if (m_open[k] || test(kmt::Vector3D(m_x[k], m_y[k], m_z[k]), m_radius[k]))
                out.push_back(uint32_t(k));
    }

private:
    void AddBlock(const std::vector<Member> &members, const uint32_t *first, size_t count);

    // The block's sphere holds every member's sphere.
    std::vector<double> m_x, m_y, m_z, m_radius;
    // The block's centre projected to the ground, and how far from it the
    // members' ground projections and their ground radii reach at most.
    std::vector<double> m_groundX, m_groundY, m_groundZ, m_groundReach;
    // Blocks with a member of no finite sphere are always tested member by
    // member.
    std::vector<uint8_t> m_open;
    std::vector<uint32_t> m_first{0};
};

// Large entities are tested with some room on the ground and along rays.
inline double EntityPickRadius(double radius) {
    return radius > 500.0 ? radius * 1.5 : radius;
}

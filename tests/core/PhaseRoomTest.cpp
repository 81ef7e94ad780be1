#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "core/ScratchList.h"
#include "core/TriangulateWithHoles.h"
#include "support/RandomPolygons.h"

namespace {

std::vector<int> Triangulate(const testpoly::Polygon &p, int &result) {
    std::vector<int> triangles;
    uint8_t reversed = 0;
    result = TriangulateWithHoles(p.points, p.ringStarts, triangles, reversed);
    return triangles;
}

} // namespace

// A holder made while another one has the thread's block grows its own
// room: the two never hand out the same memory.
TEST(PhaseRoomTest, NestedHoldersNeverShareRoom) {
    PhaseRoom outer;
    int *a = outer.Fit<int>(1000);
    PhaseRoom inner;
    int *b = inner.Fit<int>(1000);
    EXPECT_TRUE(a + 1000 <= b || b + 1000 <= a);
}

// A triangulation run while the caller holds the block (as a pass of an
// enclosing triangulation may) gives the same triangles and leaves the
// holder's contents alone; the block it took and gave back serves the
// next run.
TEST(PhaseRoomTest, TriangulationBesideAHeldBlockKeepsBothIntact) {
    std::mt19937 rng(7);
    // Large enough for the edge check's sweep, which lays its edges there.
    const testpoly::Polygon star = testpoly::MakePolygon(rng, 3000, 0, 0, false, true);
    int plainResult = -1;
    const std::vector<int> plain = Triangulate(star, plainResult);
    ASSERT_EQ(plainResult, 0);
    {
        PhaseRoom held;
        const size_t count = 200000;
        uint32_t *mark = held.Fit<uint32_t>(count);
        std::fill(mark, mark + count, 0xA5A5A5A5u);
        int heldResult = -1;
        EXPECT_EQ(Triangulate(star, heldResult), plain);
        EXPECT_EQ(heldResult, 0);
        EXPECT_EQ(std::count(mark, mark + count, 0xA5A5A5A5u), static_cast<std::ptrdiff_t>(count));
    }
    int againResult = -1;
    EXPECT_EQ(Triangulate(star, againResult), plain);
    EXPECT_EQ(againResult, 0);
}

// Lists of megabytes and small ones live in different kinds of memory; a
// list grown from one to the other, swapped with another, or asked for less
// again keeps serving writable room of the size asked for.
TEST(PhaseRoomTest, ScratchListsServeLargeAndSmallRoomAlike) {
    ScratchList<uint64_t> list;
    const size_t small = 1000, large = size_t{3} << 20; // 24 MB
    uint64_t *s = list.Fit(small);
    std::fill(s, s + small, 1u);
    uint64_t *l = list.Fit(large);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(l) % alignof(uint64_t), 0u);
    for (size_t i = 0; i < large; ++i)
        l[i] = i;
    EXPECT_EQ(list.Fit(small), l); // kept, never shrunk
    EXPECT_EQ(list.capacity(), large);

    ScratchList<uint64_t> other;
    uint64_t *o = other.Fit(small);
    std::fill(o, o + small, 7u);
    list.swap(other);
    EXPECT_EQ(list.data(), o);
    EXPECT_EQ(list.capacity(), small);
    EXPECT_EQ(other.data(), l);
    EXPECT_EQ(other[large - 1], large - 1);
    EXPECT_EQ(list[small - 1], 7u);
}

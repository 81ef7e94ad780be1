// The query visitors on particle effects, the editor's axes and moving
// objects: what each offers to a ray or a volume, and what it records.

#include <gtest/gtest.h>

#include <cmath>

#include "ModelTestImporters.h"
#include "core/Matrix4D.h"
#include "models/CDrawHelperAxis.h"
#include "models/CDynamicObject.h"
#include "models/ParticleEffect.h"
#include "picking/Intersect2DCircleVisitor.h"
#include "picking/IntersectRayVisitor.h"
#include "picking/IntersectSphereVisitor.h"
#include "picking/IntersectToolTipHoverVisitor.h"
#include "picking/PickKernels.h"
#include "support/TempFolder.h"

namespace {

using kmt::Vector3D;

constexpr double kEarthRadius = 6378137.0;
// On the equator at longitude 0: up is +x, east +y, north +z.
const Vector3D kGround(kEarthRadius, 0.0, 0.0);
const Vector3D kEast(0.0, 1.0, 0.0);
const Vector3D kNorth(0.0, 0.0, 1.0);
const Vector3D kDown(-1.0, 0.0, 0.0);

// A ray from 100 m above the ground point moved by `offset`, looking down.
IntersectRayVisitor DownRay(const Vector3D &offset, uint8_t mode = 0) {
    return IntersectRayVisitor(kGround + offset + Vector3D(100.0, 0.0, 0.0), kDown, mode);
}

class EffectPickTest : public ::testing::Test {
protected:
    void SetUp() override {
        ParticleSystem &system = m_effect.getParticleSystem();
        for (int i = 0; i < 3; ++i)
            system.origin[i] = 0.0;
        system.origin[0] = kGround.x;
        // Half extents 2 east, 4 north, 6 up.
        system.boxMin = Vector3D(-2.0, -4.0, -6.0);
        system.boxMax = Vector3D(2.0, 4.0, 6.0);
    }
    bool BoxShown() { return m_effect.getParticleSystem().drawEmitterBox != 0; }

    ParticleEffect m_effect;
};

TEST_F(EffectPickTest, TheRayMeetsTheEmitterBoxAndShowsIt) {
    struct Case {
        const char *name;
        double yaw; // degrees
        Vector3D offset;
        bool hit;
    } cases[] = {
        {"centre", 0.0, {}, true},
        {"3 m east, beyond the half width", 0.0, kEast * 3.0, false},
        {"3 m north, within the half depth", 0.0, kNorth * 3.0, true},
        {"turned a quarter: 3 m east now within", 90.0, kEast * 3.0, true},
        {"turned a quarter: 3 m north now beyond", 90.0, kNorth * 3.0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_effect.setEmitterOrientation(c.yaw, 0.0);
        IntersectRayVisitor v = DownRay(c.offset);
        m_effect.accept(v);
        ASSERT_EQ(v.hits.size(), c.hit ? 1u : 0u);
        EXPECT_EQ(BoxShown(), c.hit);
        if (c.hit) {
            EXPECT_EQ(v.hits[0].object, &m_effect);
            EXPECT_NEAR(v.hits[0].distance, 94.0, 1e-3);
        }
    }
}

TEST_F(EffectPickTest, MaskFlagsAndTooltips) {
    {
        IntersectRayVisitor v = DownRay({});
        v.visibleMask = 2;
        m_effect.SetVisibleMask(1);
        m_effect.accept(v);
        EXPECT_TRUE(v.hits.empty());
        m_effect.SetVisibleMask(255);
    }
    {
        IntersectRayVisitor v = DownRay({});
        v.pickFlags = IntersectRayVisitor::kPickModels;
        m_effect.accept(v);
        EXPECT_TRUE(v.hits.empty());
    }
    // The tooltip pick passes over an effect without a tooltip, and hides
    // the box a hit showed.
    for (const wchar_t *tip : {L"", L"smoke"}) {
        m_effect.SetToolTipText(tip);
        IntersectToolTipHoverVisitor v;
        v.ray = kmt::Ray(kGround + Vector3D(100.0, 0.0, 0.0), kDown);
        m_effect.accept(v);
        EXPECT_EQ(v.hits.size(), *tip ? 1u : 0u);
        EXPECT_FALSE(BoxShown());
    }
}

// A handle orientation whose rows are the turned x, y and z axes.
kmt::Matrix4D AxisRows(const Vector3D &x, const Vector3D &y, const Vector3D &z) {
    kmt::Matrix4D m;
    m.Set(x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, 0, 0, 0, 1);
    return m;
}

TEST(DrawHelperAxisPick, HandlesArePickedWhereTheirFramesPlaceThem) {
    // The move square across the z axis, 10 m a side (units of 20 m): it
    // lies flat on the ground from the position towards east and north; a
    // handle orientation turned a quarter about up lays it towards north and
    // west instead.
    const kmt::Matrix4D identity;
    const kmt::Matrix4D quarter = AxisRows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
    struct Case {
        const char *name;
        const kmt::Matrix4D *orientation;
        Vector3D offset;
        bool hit;
    } cases[] = {
        {"inside", &identity, kEast * 5.0 + kNorth * 5.0, true},
        {"west of it", &identity, kEast * -5.0 + kNorth * 5.0, false},
        {"beyond its east edge", &identity, kEast * 12.0 + kNorth * 5.0, false},
        {"turned: west", &quarter, kEast * -5.0 + kNorth * 5.0, true},
        {"turned: east", &quarter, kEast * 5.0 + kNorth * 5.0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CDrawHelperAxis square(2, CDrawHelperAxis::kMove, 20.0);
        square.SetPosition(kGround);
        square.SetAxisMatrix(*c.orientation);
        IntersectRayVisitor v = DownRay(c.offset);
        square.accept(v);
        ASSERT_EQ(v.hits.size(), c.hit ? 1u : 0u);
        if (c.hit) {
            EXPECT_NEAR(v.hits[0].distance, 100.0, 1e-3);
        }
    }
    // The arrow of the up axis is hit along its shaft, 1.2 units tall.
    CDrawHelperAxis arrow(2, CDrawHelperAxis::kScale, 20.0);
    arrow.SetPosition(kGround);
    IntersectRayVisitor side(kGround + Vector3D(10.0, -50.0, 0.0), kEast, 0);
    arrow.accept(side);
    ASSERT_EQ(side.hits.size(), 1u);
    EXPECT_NEAR(side.hits[0].distance, 50.0 - 0.8, 0.1);
    // Without triangles nothing is hit.
    CDrawHelperAxis empty;
    empty.SetTriangles({}, {}, 0);
    empty.SetPosition(kGround);
    IntersectRayVisitor v = DownRay({});
    empty.accept(v);
    EXPECT_TRUE(v.hits.empty());
}

// Centres the circle on the ground point under a world point.
void CentreUnder(Intersect2DCircleVisitor &circle, const Vector3D &world) {
    circle.center = ProjectToGround(world);
    circle.centerDirection = circle.center;
    circle.centerDirection.Normalize();
}

class DynamicObjectPickTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::WriteFileBytes(m_folder / "mover.cube", "model");
        ASSERT_EQ(m_mover.SetFileName((m_folder / "mover.cube").wstring()), 0);
        ASSERT_TRUE(m_mover.GetModel().IsMeshLoaded());
        // At longitude 0, latitude 0 on the ground.
        m_mover.SetPosition(0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0);
        // The model places its mesh (and its sphere) when first asked.
        kmt::Matrix4D matrix;
        float *vertices = nullptr;
        ASSERT_GT(m_mover.GetModel().GetVBPointer(matrix, vertices), 0);
    }
    // The middle of the model's vertices where the model places them.
    Vector3D MeshMiddle() {
        kmt::Matrix4D matrix;
        float *vertices = nullptr;
        const int count = m_mover.GetModel().GetVBPointer(matrix, vertices);
        const PickFrame frame(matrix, Vector3D(matrix.m[12], matrix.m[13], matrix.m[14]));
        Vector3D sum;
        for (int i = 0; i < count; ++i)
            sum += frame.ToWorld(vertices + 3 * i);
        return sum / double(count);
    }
    // A ray straight down through the middle of the mesh.
    IntersectRayVisitor RayThroughModel() {
        const Vector3D middle = MeshMiddle();
        Vector3D up = middle;
        up.Normalize();
        return IntersectRayVisitor(middle + up * 100.0, up * -1.0, 0);
    }

    test::TempFolder m_folder;
    test::CubeImporter m_cubes{L"cube"};
    test::ImporterScope m_scope{&m_cubes};
    CDynamicObject m_mover;
};

TEST_F(DynamicObjectPickTest, AMovingObjectIsHitOnItsModel) {
    IntersectRayVisitor byModel = RayThroughModel();
    m_mover.GetModel().accept(byModel);
    ASSERT_EQ(byModel.hits.size(), 1u);

    IntersectRayVisitor v = RayThroughModel();
    m_mover.accept(v);
    ASSERT_EQ(v.hits.size(), 1u);
    EXPECT_EQ(v.hits[0].object, &m_mover);
    EXPECT_FLOAT_EQ(v.hits[0].distance, byModel.hits[0].distance);

    // Not without its flag, not at scale 0, not as a label.
    IntersectRayVisitor flags = RayThroughModel();
    flags.pickFlags = IntersectRayVisitor::kPickModels;
    m_mover.accept(flags);
    EXPECT_TRUE(flags.hits.empty());
    m_mover.SetDynamicType(DynamicShowsTextLabel);
    IntersectRayVisitor label = RayThroughModel();
    m_mover.accept(label);
    EXPECT_TRUE(label.hits.empty());
    m_mover.SetDynamicType(DynamicShowsModel);
    m_mover.SetScaleFactor(0.0);
    IntersectRayVisitor flat = RayThroughModel();
    m_mover.accept(flat);
    EXPECT_TRUE(flat.hits.empty());
}

TEST_F(DynamicObjectPickTest, VolumesRecordTheMovingObjectByItsModel) {
    const Vector3D center = MeshMiddle();
    const double r = m_mover.GetModel().GetBSRadius();
    struct Case {
        const char *name;
        double radius;
        Vector3D shift;
        uint8_t mode;
        bool found;
    } cases[] = {
        {"circle around the whole model", 10.0 * r, {}, 1, true},
        {"circle far beside it", r, kEast * (20.0 * r), 0, false},
        {"circle through its middle, intersection", 0.25 * r, {}, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Intersect2DCircleVisitor circle(0.0, 0.0, c.radius, c.mode);
        CentreUnder(circle, center + c.shift);
        m_mover.accept(circle);
        ASSERT_EQ(circle.hitIds.size(), c.found ? 1u : 0u);
        if (c.found) {
            EXPECT_EQ(circle.hitIds[0], m_mover.GetID());
        }
        IntersectSphereVisitor sphere(center + c.shift, c.radius, c.mode);
        m_mover.accept(sphere);
        EXPECT_EQ(sphere.hitIds.size(), c.found ? 1u : 0u);
    }
    m_mover.SetDynamicType(DynamicShowsImageLabel);
    Intersect2DCircleVisitor circle(0.0, 0.0, 10.0 * r, 1);
    CentreUnder(circle, center);
    m_mover.accept(circle);
    EXPECT_TRUE(circle.hitIds.empty());
}

} // namespace

// The query visitors on particle effects, the editor's axes, moving
// objects and characters: what each offers to a ray or a volume, and what it records.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "CharacterChunks.h"
#include "ModelTestImporters.h"
#include "core/Matrix4D.h"
#include "models/CCharacter.h"
#include "models/CDrawHelperAxis.h"
#include "models/CDynamicObject.h"
#include "models/ParticleEffect.h"
#include "picking/Intersect2DCircleVisitor.h"
#include "picking/Intersect3DBoxVisitor.h"
#include "picking/Intersect3DFrustumVisitor.h"
#include "picking/IntersectViewRayVisitor.h"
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
}

TEST_F(DynamicObjectPickTest, ALabelNotLaidOutOffersNoCorner) {
    // Nothing lays the label out: the ray meets nothing, containment keeps
    // the object wherever it stands (by no corner), intersection never.
    for (DynamicObjectType type : {DynamicShowsTextLabel, DynamicShowsImageLabel}) {
        SCOPED_TRACE(int(type));
        m_mover.SetDynamicType(type);
        IntersectRayVisitor ray = RayThroughModel();
        m_mover.accept(ray);
        EXPECT_TRUE(ray.hits.empty());
        for (uint8_t mode : {uint8_t(1), uint8_t(0)}) {
            // Far beside the object: the label path asks no sphere.
            Intersect2DCircleVisitor circle(0.0, 0.0, 1.0, mode);
            CentreUnder(circle, MeshMiddle() + kNorth * 5000.0);
            m_mover.accept(circle);
            EXPECT_EQ(circle.hitIds.size(), mode == 1 ? 1u : 0u);
            IntersectSphereVisitor sphere(MeshMiddle(), 100.0, mode);
            m_mover.accept(sphere);
            EXPECT_EQ(sphere.hitIds.size(), mode == 1 ? 1u : 0u);
        }
        m_mover.SetScaleFactor(0.0);
        Intersect2DCircleVisitor flat(0.0, 0.0, 1.0, 1);
        m_mover.accept(flat);
        EXPECT_TRUE(flat.hitIds.empty());
        m_mover.SetScaleFactor(1.0);
    }
}

// A character of the test file (a flat 2 x 2 square in its model frame,
// scaled) standing on the ground at longitude 0, latitude 0.
class CharacterPickTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path file = m_folder / "actor.col";
        test::WriteFileBytes(file, m_chunks.ColFile(test::CharacterChunks::Dxt1Chunk(8, 8)));
        m_character = std::make_unique<CCharacter>(kGround, file.wstring(), 2.0, HeightAbsolute,
                                                   L"", 0u);
        ASSERT_EQ(m_character->SetFileName(file.wstring()), 0);
        ASSERT_TRUE(m_character->HasLocalBox());
    }
    void TearDown() override {
        m_character->Release();
        CModel::ClearStaticCaches();
    }

    test::TempFolder m_folder;
    test::CharacterChunks m_chunks{m_folder};
    std::unique_ptr<CCharacter> m_character;
};

TEST_F(CharacterPickTest, TheRayMeetsItsBoxScaledAndTurnedAsDrawn) {
    struct Case {
        const char *name;
        double scale;
        Vector3D offset;
        uint8_t flags;
        bool hit;
    } cases[] = {
        {"centre", 2.0, {}, 255, true},
        {"1.5 m east, within the scaled half width", 2.0, kEast * 1.5, 255, true},
        {"1.5 m east at scale 1", 1.0, kEast * 1.5, 255, false},
        {"2.5 m north", 2.0, kNorth * 2.5, 255, false},
        {"scale 0", 0.0, {}, 255, false},
        {"models only", 2.0, {}, IntersectRayVisitor::kPickModels, false},
        {"moving objects", 2.0, {}, IntersectRayVisitor::kPickMovingObjects, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_character->SetScaleFactor(c.scale);
        IntersectRayVisitor v = DownRay(c.offset);
        v.pickFlags = c.flags;
        m_character->accept(v);
        ASSERT_EQ(v.hits.size(), c.hit ? 1u : 0u);
        if (c.hit) {
            EXPECT_EQ(v.hits[0].object, m_character.get());
            EXPECT_NEAR(v.hits[0].distance, 100.0, 1e-3);
        }
    }
    // Turned a quarter about up, the square still covers the same ground;
    // a yaw of 45 degrees brings a corner 2.6 m east under the ray.
    m_character->SetScaleFactor(2.0);
    m_character->SetPosition(0.0, 0.0, 0.0, 45.0, 0.0, 0.0, 0);
    IntersectRayVisitor corner = DownRay(kEast * 2.6);
    m_character->accept(corner);
    EXPECT_EQ(corner.hits.size(), 1u);
    // The view ray squares what its inherited visits record.
    IntersectViewRayVisitor view(kGround + Vector3D(100.0, 0.0, 0.0), kDown, 3, 0, 45.0, 600,
                                 kDown);
    m_character->accept(view);
    ASSERT_EQ(view.hits.size(), 1u);
    EXPECT_NEAR(std::sqrt(view.hits[0].distance), 100.0, 1e-3);
}

TEST_F(CharacterPickTest, VolumesTestTheEightCornersOfItsBox) {
    // Corners lie 2 * sqrt(2) = 2.83 m from the centre, on the ground plane.
    struct Case {
        const char *name;
        double radius;
        uint8_t mode;
        bool circle, sphere;
    } cases[] = {
        {"containment around every corner", 3.0, 1, true, true},
        {"containment short of the corners", 2.5, 1, false, false},
        {"intersection reaching the corners", 2.9, 0, true, true},
        // The sphere query takes the meeting spheres for enough.
        {"intersection short of the corners", 0.5, 0, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Intersect2DCircleVisitor circle(0.0, 0.0, c.radius, c.mode);
        CentreUnder(circle, kGround);
        m_character->accept(circle);
        EXPECT_EQ(circle.hitIds.size(), c.circle ? 1u : 0u);
        IntersectSphereVisitor sphere(kGround, c.radius, c.mode);
        m_character->accept(sphere);
        EXPECT_EQ(sphere.hitIds.size(), c.sphere ? 1u : 0u);
    }
    // The box query: a box of 6 m around it holds every corner; one
    // standing 10 m above holds none, though both meet its sphere of 4 m.
    Intersect3DBoxVisitor around(kGround, 6.0, 6.0, 1.0, 1);
    m_character->accept(around);
    EXPECT_EQ(around.hitIds.size(), 1u);
    Intersect3DBoxVisitor above(kGround + Vector3D(1.0, 0.0, 0.0), 6.0, 6.0, 2.0, 0);
    m_character->accept(above);
    EXPECT_TRUE(above.hitIds.empty());
    // A frustum looking down on it from 50 m.
    Intersect3DFrustumVisitor frustum(kGround + Vector3D(50.0, 0.0, 0.0),
                                      kGround - Vector3D(10.0, 0.0, 0.0), 0.5, 0.5, 1);
    m_character->accept(frustum);
    EXPECT_EQ(frustum.hitIds.size(), 1u);
}

// A model of the unit cube standing at longitude 0, latitude 0.
class CModelPickTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::WriteFileBytes(m_folder / "box.cube", "model");
        ASSERT_EQ(m_model.SetModelFileName((m_folder / "box.cube").wstring()), 0);
        m_model.SetPosition(0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0);
        ASSERT_GT(Vertices().size(), 0u);
    }
    std::vector<Vector3D> Vertices() {
        kmt::Matrix4D matrix;
        float *vertices = nullptr;
        const int count = m_model.GetVBPointer(matrix, vertices);
        const PickFrame frame(matrix, Vector3D(matrix.m[12], matrix.m[13], matrix.m[14]));
        std::vector<Vector3D> world;
        for (int i = 0; i < count; ++i)
            world.push_back(frame.ToWorld(vertices + 3 * i));
        return world;
    }
    Vector3D Middle() {
        Vector3D sum;
        for (const Vector3D &v : Vertices())
            sum += v;
        return sum / double(Vertices().size());
    }
    // The vertex farthest from the earth's centre (a top corner).
    Vector3D Highest() {
        Vector3D best;
        for (const Vector3D &v : Vertices())
            if (v.Length() > best.Length())
                best = v;
        return best;
    }
    // Looking straight down on a point from 100 m above it.
    static kmt::Ray DownOn(const Vector3D &p) {
        Vector3D up = p;
        up.Normalize();
        return kmt::Ray(p + up * 100.0, up * -1.0);
    }

    test::TempFolder m_folder;
    test::CubeImporter m_cubes{L"cube"};
    test::ImporterScope m_scope{&m_cubes};
    CModel m_model;
};

TEST_F(CModelPickTest, TheRayMeetsItsTrianglesOrItsBox) {
    struct Case {
        const char *name;
        double scale;
        uint8_t flags;
        uint8_t boxPick;
        Vector3D shift;
        bool hit;
    } cases[] = {
        {"through the middle", 1.0, 255, 0, {}, true},
        {"models only", 1.0, IntersectRayVisitor::kPickModels, 0, {}, true},
        {"moving objects only", 1.0, IntersectRayVisitor::kPickMovingObjects, 0, {}, false},
        {"scale 0", 0.0, 255, 0, {}, false},
        {"2 m beside it", 1.0, 255, 0, kEast * 2.0, false},
        {"on its box", 1.0, 255, 1, {}, true},
        {"beside its box", 1.0, 255, 1, kEast * 2.0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_model.SetScaleFactor(c.scale);
        m_model.SetBoxPick(c.boxPick);
        const kmt::Ray ray = DownOn(Middle() + c.shift);
        IntersectRayVisitor v(ray.origin, ray.direction, 0);
        v.pickFlags = c.flags;
        m_model.accept(v);
        ASSERT_EQ(v.hits.size(), c.hit ? 1u : 0u);
        if (c.hit) {
            // The cube's top lies half a metre above its middle.
            EXPECT_NEAR(v.hits[0].distance, 99.5, 1e-3);
        }
        m_model.SetScaleFactor(1.0);
    }
}

TEST_F(CModelPickTest, TheViewRaySnapsToAVertexUnlessTheModelIsPickedByItsBox) {
    const Vector3D corner = Highest();
    // 5 cm from the corner towards the middle: within 5 pixels at 100 m,
    // and over the model's box.
    Vector3D inwards = Middle() - corner;
    inwards.Normalize();
    const kmt::Ray ray = DownOn(corner + inwards * 0.05);
    for (uint8_t boxPick : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(boxPick));
        m_model.SetBoxPick(boxPick);
        IntersectViewRayVisitor v(ray.origin, ray.direction, 3, 5, 45.0, 600, ray.direction);
        m_model.accept(v);
        ASSERT_EQ(v.hits.size(), 1u);
        if (boxPick) {
            EXPECT_EQ(v.hits[0].vector, Vector3D(1, 0, 0));
            EXPECT_NEAR(std::sqrt(v.hits[0].distance), 100.0, 0.05);
        } else {
            EXPECT_NEAR(Distance(v.hits[0].vector, corner), 0.0, 1e-6);
        }
    }
}

TEST_F(CModelPickTest, VolumesTestItsVerticesAndPassOverAModelWithoutMesh) {
    const Vector3D middle = Middle();
    // Corners lie 0.87 m from the middle; the sphere of the model is larger.
    struct Case {
        const char *name;
        double radius;
        uint8_t mode;
        Vector3D shift;
        bool found;
    } cases[] = {
        {"containment around the cube", 1.0, 1, {}, true},
        {"containment of half of it", 1.0, 1, kEast * 0.6, false},
        {"intersection of a corner", 0.3, 0, kEast * 0.5 + kNorth * 0.5, true},
        {"intersection beside it", 0.3, 0, kEast * 1.5, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IntersectSphereVisitor sphere(middle + c.shift, c.radius, c.mode);
        m_model.accept(sphere);
        EXPECT_EQ(sphere.hitIds.size(), c.found ? 1u : 0u);
        Intersect3DBoxVisitor box(ProjectToGround(middle + c.shift), 2.0 * c.radius * 0.8,
                                  2.0 * c.radius * 0.8, 100.0, c.mode);
        m_model.accept(box);
        EXPECT_EQ(box.hitIds.size(), c.found ? 1u : 0u);
    }
    CModel meshless;
    meshless.SetPosition(0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0);
    for (uint8_t mode : {uint8_t(0), uint8_t(1)}) {
        Intersect2DCircleVisitor circle(0.0, 0.0, 1000.0, mode);
        CentreUnder(circle, middle);
        meshless.accept(circle);
        EXPECT_TRUE(circle.hitIds.empty());
        Intersect3DBoxVisitor box(ProjectToGround(middle), 1000.0, 1000.0, 1000.0, mode);
        meshless.accept(box);
        EXPECT_TRUE(box.hitIds.empty());
    }
}

} // namespace

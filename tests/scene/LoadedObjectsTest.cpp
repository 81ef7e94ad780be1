// Objects saved to a project and loaded again must come back drawn as they
// were made: at their place, with their outlines, over the ground the
// loading viewer shows.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ProjectTestSupport.h"
#include "core/CCoordSystem.h"
#include "labels/ImageLabel.h"
#include "labels/Label.h"
#include "labels/VideoLabel.h"
#include "models/ParticleEffect.h"
#include "primitives/C2DPolygon.h"
#include "primitives/C3DPolygon.h"
#include "primitives/CBuilding.h"
#include "primitives/CPolygonWater.h"
#include "primitives/CPolyline.h"
#include "primitives/CTerrainHole.h"
#include "primitives/CTerrainModifier.h"
#include "scene/CullVisitor.h"
#include "scene/ObjectManager.h"
#include "scene/ProjectDocument.h"
#include "scene/WideView.h"

namespace {

using kmt::Vector3D;

const std::string kRoot = "__ROOT__";
constexpr double kEarthRadius = 6378137.0;

double Altitude(const Vector3D &world) {
    return world.Length() - kEarthRadius;
}

// A small square ring around (116.0, 40.0) at `z`, in degrees.
std::vector<Vector3D> Square(double z) {
    return {{116.0, 40.0, z}, {116.01, 40.0, z}, {116.01, 40.01, z}, {116.0, 40.01, z}};
}

class LoadedObjectsTest : public ProjectTest {
protected:
    // Saves the tree, empties it and loads the file into it again; the
    // objects of the root in child order.
    std::vector<CInfoTreeItem *> SaveAndLoad() {
        EXPECT_EQ(ProjectDocument::Save(PathOf("p.tqx"), ProjectSaveInput{}), 0);
        EXPECT_EQ(ProjectDocument::Load(PathOf("p.tqx"), L"", nullptr), 0);
        return ChildrenOf(CInformationTree::GetRootID());
    }

    // One frame: every object's update, then the cull pass over the shape,
    // which rebuilds what it draws.
    void Frame(CRenderable &shape) {
        window.registry.UpdateObjects();
        WideView view(shape.GetPosition());
        CullingViewScope scope(&view);
        CullVisitor cull(&window);
        shape.accept(cull);
    }
};

// The world point a label draws its anchor at.
Vector3D DrawnAnchor(LabelBase &label) {
    double x = 0, y = 0, z = 0;
    HeightStyleCode style = HeightAbsolute;
    label.GetBasicData(x, y, z, style);
    return Vector3D(x, y, z);
}

TEST_F(LoadedObjectsTest, LabelsAndParticleEffectsComeBackWhereTheyWere) {
    window.groundHeight = 120.0;
    ObjectManager::CreateLabel(Window(), _LabelStruct(), 116.0, 40.0, 30.0, HeightRelativeToGround,
                               kRoot, L"text");
    ObjectManager::CreateImageLabel(Window(), _ImageLabelStruct(), 116.1, 40.0, 30.0,
                                    HeightAbsolute, kRoot, L"image");
    ObjectManager::CreateVideoLabel(Window(), _VideoLabelStruct(), 116.2, 40.0, 30.0,
                                    HeightAbsolute, kRoot, L"video");
    ParticleEffect *effect = ObjectManager::CreateParticleEffect(Window(), kRoot, false);
    ASSERT_NE(effect, nullptr);
    effect->SetPosition(116.3, 40.0, 50.0, 0.0, 0.0, 0.0, 0);

    std::vector<Vector3D> before;
    for (CInfoTreeItem *item : ChildrenOf(CInformationTree::GetRootID())) {
        if (auto *label = dynamic_cast<LabelBase *>(item))
            before.push_back(DrawnAnchor(*label));
    }
    const ParticleSystem &made = effect->getParticleSystem();
    const Vector3D madeOrigin(made.origin[0], made.origin[1], made.origin[2]);
    ASSERT_EQ(before.size(), 3u);
    ASSERT_GT(madeOrigin.Length(), kEarthRadius);

    const std::vector<CInfoTreeItem *> loaded = SaveAndLoad();
    ASSERT_EQ(loaded.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        auto *label = dynamic_cast<LabelBase *>(loaded[i]);
        ASSERT_NE(label, nullptr) << i;
        EXPECT_LT((DrawnAnchor(*label) - before[i]).Length(), 1e-3) << i;
    }
    auto *loadedEffect = dynamic_cast<ParticleEffect *>(loaded[3]);
    ASSERT_NE(loadedEffect, nullptr);
    const ParticleSystem &read = loadedEffect->getParticleSystem();
    EXPECT_LT((Vector3D(read.origin[0], read.origin[1], read.origin[2]) - madeOrigin).Length(),
              1e-3);
}

TEST_F(LoadedObjectsTest, LinesAndRingsKeepTheWideBorderTheirFactoriesGive) {
    struct Case {
        const char *kind;
        std::function<CPolyline *()> make;
    } cases[] = {
        {"line",
         [&] {
             return ObjectManager::CreatePolyline(Window(), Square(0), 0x3366FF, HeightAbsolute,
                                                  kRoot, L"");
         }},
        {"polygon",
         [&] {
             return ObjectManager::Create2DPolygon(Window(), Square(0), 0x3366FF, 0.5, 0x00FF00,
                                                   HeightAbsolute, kRoot, L"");
         }},
        {"raised polygon",
         [&] {
             return ObjectManager::Create3DPolygon(Window(), Square(0), 40.0, 0x3366FF, 0.5,
                                                   0x00FF00, HeightAbsolute, kRoot, L"");
         }},
        {"building",
         [&] {
             return ObjectManager::CreateBuilding(Window(), Square(0), 40.0, BuildingStyleCode(0),
                                                  HeightAbsolute, kRoot, L"");
         }},
        {"water",
         [&] {
             std::vector<Vector3D> ring = Square(0);
             return ObjectManager::CreateWater(Window(), ring, HeightAbsolute, kRoot, L"");
         }},
        {"hole", [&] { return ObjectManager::CreateHoleOnTerrain(Window(), Square(0), kRoot, L""); }},
        {"modifier",
         [&] {
             return ObjectManager::CreateTerrainModifier(Window(), Square(0), ElevationSet, 1, 0.0,
                                                         kRoot, L"");
         }},
    };
    std::vector<bool> bordered;
    std::vector<double> widths;
    for (const Case &c : cases) {
        CPolyline *shape = c.make();
        ASSERT_NE(shape, nullptr) << c.kind;
        shape->SetLineWidth(5.0);
        bordered.push_back(shape->GetWideBorder() != nullptr);
        widths.push_back(shape->GetLineWidth());
    }
    const std::vector<CInfoTreeItem *> loaded = SaveAndLoad();
    ASSERT_EQ(loaded.size(), std::size(cases));
    for (size_t i = 0; i < loaded.size(); ++i) {
        auto *shape = dynamic_cast<CPolyline *>(loaded[i]);
        ASSERT_NE(shape, nullptr) << cases[i].kind;
        EXPECT_EQ(shape->GetLineWidth(), widths[i]) << cases[i].kind;
        EXPECT_EQ(shape->GetWideBorder() != nullptr, bordered[i]) << cases[i].kind;
    }
    // The open line and the flat polygon are drawn with a ribbon 5 wide.
    EXPECT_TRUE(bordered[0]);
    EXPECT_TRUE(bordered[1]);
    EXPECT_EQ(widths[0], 5.0);
    EXPECT_EQ(widths[1], 5.0);
}

// A project saved over a terrain 3800 m high and loaded into a viewer whose
// terrain has no tiles yet: the heights above the ground are the saved ones
// once the tiles are in, not the altitudes taken as heights above nothing.
TEST_F(LoadedObjectsTest, HeightsAboveTheGroundWaitForTheGroundOfTheLoadingViewer) {
    window.groundHeight = 3800.0;
    C3DPolygon *raised = ObjectManager::Create3DPolygon(Window(), Square(0.0), 40.0, 0xFF0000,
                                                        1.0, 0x00FF00, HeightRelativeToGround,
                                                        kRoot, L"raised");
    CBuilding *building = ObjectManager::CreateBuilding(
        Window(), Square(0.0), 25.0, BuildingStyleCode(0), HeightRelativeToGround, kRoot, L"b");
    CPolyline *line = ObjectManager::CreatePolyline(Window(), Square(15.0), 0x00FFFF,
                                                    HeightRelativeToGround, kRoot, L"line");
    ASSERT_TRUE(raised && building && line);
    for (CRenderable *shape : std::vector<CRenderable *>{raised, building, line})
        Frame(*shape);

    // The fresh viewer: no tiles, the ground reads 0 and is still coming.
    window.groundHeight = 0.0;
    window.groundSettled = false;
    const std::vector<CInfoTreeItem *> loaded = SaveAndLoad();
    ASSERT_EQ(loaded.size(), 3u);
    std::vector<CPolyline *> shapes;
    for (CInfoTreeItem *item : loaded)
        shapes.push_back(dynamic_cast<CPolyline *>(item));
    for (CPolyline *shape : shapes) {
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->GetHeightStyle(), HeightRelativeToGround);
        Frame(*shape);
    }
    // Until then each is drawn where it was saved.
    EXPECT_NEAR(Altitude(shapes[0]->GetWorldRing()[0]), 3800.0, 1e-3);
    EXPECT_NEAR(Altitude(shapes[2]->GetWorldRing()[0]), 3815.0, 1e-3);

    // The tiles arrive and the terrain settles.
    window.groundHeight = 3800.0;
    window.groundSettled = true;
    const double expectedHeights[] = {0.0, 0.0, 15.0};
    for (size_t i = 0; i < shapes.size(); ++i) {
        Frame(*shapes[i]);
        EXPECT_FALSE(shapes[i]->HeightsAwaitGround()) << i;
        double x = 0, y = 0, z = 0;
        ASSERT_TRUE(shapes[i]->GetVertex(0, x, y, z)) << i;
        EXPECT_NEAR(z, expectedHeights[i], 1e-3) << i;
        EXPECT_NEAR(Altitude(shapes[i]->GetWorldRing()[0]), 3800.0 + expectedHeights[i], 1e-3)
            << i;
    }
}

// A host that reads the vertices back before the ground is known gets the
// heights above the ground it has now, and an edit then settles them.
TEST_F(LoadedObjectsTest, ReadHeightsAnswerInTheStyleBeforeTheGroundSettles) {
    window.groundHeight = 500.0;
    CPolyline *line = ObjectManager::CreatePolyline(Window(), Square(20.0), 0x00FFFF,
                                                    HeightRelativeToGround, kRoot, L"line");
    ASSERT_NE(line, nullptr);
    Frame(*line);
    window.groundSettled = false;
    const std::vector<CInfoTreeItem *> loaded = SaveAndLoad();
    ASSERT_EQ(loaded.size(), 1u);
    auto *read = dynamic_cast<CPolyline *>(loaded[0]);
    ASSERT_NE(read, nullptr);
    ASSERT_TRUE(read->HeightsAwaitGround());
    double x = 0, y = 0, z = 0;
    ASSERT_TRUE(read->GetVertex(1, x, y, z));
    EXPECT_NEAR(z, 20.0, 1e-3);
    ASSERT_TRUE(read->ModifyVertex(1, x, y, 30.0, 0));
    EXPECT_FALSE(read->HeightsAwaitGround());
    ASSERT_TRUE(read->GetVertex(0, x, y, z));
    EXPECT_NEAR(z, 20.0, 1e-3);
    ASSERT_TRUE(read->GetVertex(1, x, y, z));
    EXPECT_NEAR(z, 30.0, 1e-3);
}

} // namespace

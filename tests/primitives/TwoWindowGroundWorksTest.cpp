// Two windows share the tree, each with a terrain hole and a terrain
// modifier made while it was current; every window's cull pass registers
// all four with its own terrain. Deleting the first window's pair, whose
// deferred release runs while the second window is current, takes them out
// of the tile records of both windows (sanitizer builds catch a record left
// pointing at a destroyed object) and leaves the second window's pair.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ComposingTerrainWindow.h"
#include "primitives/CTerrainHole.h"
#include "primitives/CTerrainModifier.h"
#include "scene/CInformationTree.h"
#include "scene/CullVisitor.h"
#include "scene/ObjectManager.h"
#include "scene/WideView.h"

namespace {

using test::ComposingTerrainWindow;

struct GroundWorks {
    CTerrainHole *hole = nullptr;
    CTerrainModifier *modifier = nullptr;
};

GroundWorks MakeGroundWorks(ComposingTerrainWindow &window, double from, double to) {
    SceneWindows::SetRule(&window);
    GroundWorks works;
    works.hole = ObjectManager::CreateHoleOnTerrain(
        window.Handle(), ComposingTerrainWindow::Square(from, to), "__ROOT__", L"hole");
    works.modifier = ObjectManager::CreateTerrainModifier(
        window.Handle(), ComposingTerrainWindow::Square(from, to, 50.0), ElevationSet, 0, 0.0,
        "__ROOT__", L"modifier");
    return works;
}

void CullIn(ComposingTerrainWindow &window, CRenderable &object) {
    const kmt::Vector3D centre = ComposingTerrainWindow::InTile(0.5, 0.5);
    WideView view(test::OnGround(centre.x, centre.y));
    CullingViewScope scope(&view);
    CullVisitor cull(&window);
    object.accept(cull);
}

TEST(TwoWindowGroundWorks, DeletingOneWindowsPairWhileTheOtherIsCurrentLeavesNoRecordHoldingIt) {
    ICurrentWindowRule *previous = SceneWindows::GetRule();
    {
        auto a = std::make_unique<ComposingTerrainWindow>();
        auto b = std::make_unique<ComposingTerrainWindow>();
        const GroundWorks ofA = MakeGroundWorks(*a, 0.1, 0.4);
        const GroundWorks ofB = MakeGroundWorks(*b, 0.6, 0.9);
        ASSERT_TRUE(ofA.hole && ofA.modifier && ofB.hole && ofB.modifier);
        for (ComposingTerrainWindow *window : {a.get(), b.get()})
            for (CRenderable *object : {static_cast<CRenderable *>(ofA.hole),
                                        static_cast<CRenderable *>(ofA.modifier),
                                        static_cast<CRenderable *>(ofB.hole),
                                        static_cast<CRenderable *>(ofB.modifier)}) {
                CullIn(*window, *object);
                EXPECT_TRUE(window->RecordHolds(dynamic_cast<IOverlayDrawable *>(object)));
            }

        // A deletes its pair; by the time its deferred release destroys
        // them, B is the current viewer.
        SceneWindows::SetRule(a.get());
        IOverlayDrawable *goneHole = ofA.hole, *goneModifier = ofA.modifier;
        ASSERT_TRUE(CInformationTree::DeleteItem(a->Handle(), ofA.hole->GetID()));
        ASSERT_TRUE(CInformationTree::DeleteItem(a->Handle(), ofA.modifier->GetID()));
        SceneWindows::SetRule(b.get());
        a->registry.ProcessDeferred();
        b->registry.ProcessDeferred();
        for (ComposingTerrainWindow *window : {a.get(), b.get()}) {
            EXPECT_FALSE(window->RecordHolds(goneHole));
            EXPECT_FALSE(window->RecordHolds(goneModifier));
            EXPECT_TRUE(window->RecordHolds(ofB.hole));
            EXPECT_TRUE(window->RecordHolds(ofB.modifier));
            // Composing the tile draws only what is left.
            const auto [image, heights] = window->Compose();
            ASSERT_NE(nullptr, image);
            EXPECT_EQ(255, ComposingTerrainWindow::PixelAt(image, 0.25, 0.25)[3]);
            // B's hole, under B's modifier's faint pick fill.
            EXPECT_LE(ComposingTerrainWindow::PixelAt(image, 0.75, 0.75)[3], 2);
        }

        CInformationTree::Release();
        a->registry.ProcessDeferred();
        b->registry.ProcessDeferred();
        for (ComposingTerrainWindow *window : {a.get(), b.get()}) {
            EXPECT_FALSE(window->RecordHolds(ofB.hole));
            EXPECT_FALSE(window->RecordHolds(ofB.modifier));
        }
        SceneWindows::SetRule(previous);
    }
}

} // namespace

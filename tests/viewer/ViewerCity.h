#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/CCoordSystem.h"
#include "core/Vector3D.h"
#include "platform/window/Window.h"
#include "scene/CInformationTree.h"
#include "scene/MyGUID.h"
#include "scenelayer/CSceneLayer.h"
#include "support/ModelBlobs.h"
#include "support/ScenePages.h"
#include "support/SceneStore.h"
#include "viewer/TerrainViewer.h"
#include "viewer/WindowRegistry.h"

namespace test {

// A city scene layer that running viewers draw: the store serves one scene
// whose root page holds flat square buildings of one colour each, every one
// with a model of its own, and the layer joins a window's tree.
class ViewerCity : public SceneStore {
public:
    // A square roof `height` metres above the ground, 2·half metres across,
    // centred (east, north) metres from the city's centre.
    struct Square {
        double east = 0.0, north = 0.0;
        double half = 500.0, height = 50.0;
        std::array<uint8_t, 4> rgba = {255, 0, 255, 255};
    };

    // Opens the store with one scene of the name holding the squares.
    void Build(const std::wstring &name, const std::vector<Square> &squares) {
        ASSERT_NO_FATAL_FAILURE(OpenStore());
        m_name = name;
        m_sceneId = AddScene(name, kPassword, MyGUID::Create());
        m_entityIds.clear();
        std::vector<EntityRecord> entities;
        uint32_t model = 1;
        for (const Square &square : squares) {
            EntityRecord record;
            record.model = (uint64_t(m_sceneId) << 32) | model;
            record.center[0] = record.translate[0] = kCityX + square.east;
            record.center[1] = record.translate[1] = kCityY + square.north;
            record.center[2] = square.height;
            record.radius = square.half * 1.5; // past the corners
            entities.push_back(record);
            m_entityIds.push_back(record.guid);
            ModelBlob blob;
            PrimitiveRecord roof;
            for (int i = 0; i < 4; ++i)
                roof.color[i] = square.rgba[size_t(i)];
            roof.positions = test::Square(float(square.half), float(square.height));
            blob.primitives = {roof};
            ASSERT_NO_FATAL_FAILURE(PutModel(record.model, blob));
            ++model;
        }
        IndexPage page(1);
        page.Node(1, entities, {});
        ASSERT_NO_FATAL_FAILURE(PutPage(m_sceneId, 1, page.Blob()));
    }

    // The window reads the store from now on and shows the scene's layer
    // from the tree's root; null after a test failure.
    CSceneLayer *ShowIn(HWND hWnd) {
        TerrainViewer::instance().setKelvoran(hWnd, m_engine.get());
        // The layer registers with the current window's engine.
        EXPECT_TRUE(WindowRegistry::Activate(hWnd));
        long code = -1;
        CSceneLayer *layer = CInformationTree::CreateSceneLayer(hWnd, code, kPassword, m_name,
                                                                CInformationTree::GetRootID());
        EXPECT_EQ(0, code);
        EXPECT_NE(nullptr, layer);
        return layer;
    }

    // The city's centre on the ground: latitude and longitude in degrees
    // (the scene's projection is known once a layer showed it).
    std::array<double, 2> CentreDegrees() const {
        kmt::Vector3D point(kCityX, kCityY, 0.0);
        ProjectedToWorld(point, m_sceneId);
        WorldToGeodetic(point);
        constexpr double kDegree = 3.14159265358979323846 / 180.0;
        return {point.y / kDegree, point.z / kDegree};
    }

    uint32_t SceneId() const { return m_sceneId; }
    // The entity of each square, in the order Build had them.
    const std::vector<MyGUID> &EntityIds() const { return m_entityIds; }

private:
    std::wstring m_name;
    uint32_t m_sceneId = 0;
    std::vector<MyGUID> m_entityIds;
};

} // namespace test

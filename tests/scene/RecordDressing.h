#pragma once

#include <cstdint>
#include <string>

#include "core/Vector3D.h"
#include "labels/Label.h"
#include "models/CDynamicObject.h"
#include "models/CTerrainRoute.h"
#include "primitives/CRenderablePrimitive.h"
#include "scene/CRenderable.h"

// Distinct values for the stored fields every renderable (and every
// primitive) shares, so that a field read into the wrong place shows.
namespace test::records {

inline const kmt::Vector3D kBase(4510000.25, 612345.5, 4470000.75);

inline kmt::Vector3D Offset(double dx, double dy, double dz) {
    return kmt::Vector3D(kBase.x + dx, kBase.y + dy, kBase.z + dz);
}

inline void Dress(CRenderable &r, int n) {
    r.SetDescription(L"object " + std::to_wstring(n));
    r.SetClientData(L"client \u00e9 " + std::to_wstring(n));
    r.SetViewingDistance(100.0 + n);
    r.SetHeightStyle(static_cast<HeightStyleCode>(n % 4));
    r.SetPosition(Offset(n, 2.0 * n, -n));
    r.SetOritation(kmt::Vector3D(0.01 * n, 0.02 * n, -0.03 * n));
    r.SetVisibleMask(static_cast<uint8_t>(200 + n));
    r.SetToolTipText(L"tip " + std::to_wstring(n));
    r.SetMaxVisibilityDistance(90000.0 + n);
    r.SetMinVisibilityDistance(10.0 + n);
    r.SetFgColor(0x102030u + static_cast<uint32_t>(n));
    r.SetBgColor(0x405060u + static_cast<uint32_t>(n));
    r.SetFgAlpha(0.5);
    r.SetBgAlpha(0.25);
}

inline void DressPrimitive(CRenderablePrimitive &p, int n) {
    Dress(p, n);
    p.SetLineStyle(0xF0F0u + static_cast<uint32_t>(n));
    p.SetLineWidth(2.5 + n);
    p.SetLineBackColor(0x00AABBCCu);
    p.SetLineBackAlpha(0.75);
    p.SetTextureTilingMethod(TilingMetresPerTile);
    p.SetTextureScaleX(3.0 + n);
    p.SetTextureScaleY(4.0 + n);
    p.SetTextureRotateAngle(30.0 + n);
}

// A label's own stored fields: its text, font and placing.
inline void DressLabel(Label &label) {
    _LabelStruct info;
    info.text = L"Hello";
    info.fontName = L"Arial";
    info.fontSize = 24;
    info.orientationMode = 3;
    info.extraValue2 = 7;
    label.SetLabelInfo(info);
    label.SetBasicData(116.0, 40.0, 50.0, HeightRelativeToGround);
}

// Waypoints 20 m apart, each a little faster than the one before.
inline void AppendWaypoints(CDynamicObject &mover, int count) {
    for (int i = 0; i < count; ++i) {
        DynamicWaypoint waypoint;
        waypoint.position = Offset(20.0 * i, 0, 0);
        waypoint.speed = 10.0 + i;
        mover.AppendWaypoint(waypoint);
    }
}

// Three stored route waypoints, each with its own values and name.
inline void AppendRouteWaypoints(CTerrainRoute &route) {
    for (int i = 0; i < 3; ++i) {
        CRouteWaypoint waypoint;
        waypoint.position = Offset(300.0 * i, 0, 100);
        for (int k = 0; k < 6; ++k)
            waypoint.values[k] = 0.1 * (k + 1) + i;
        waypoint.name = L"wp" + std::to_wstring(i);
        route.AppendStoredWaypoint(waypoint, kmt::Vector3D(1.0 * i, 2.0, 3.0));
    }
}

} // namespace test::records

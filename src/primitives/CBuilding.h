#pragma once

#include "core/Export.h"
#include <cstdint>
#include <string>
#include <vector>

#include "primitives/BuildingCodes.h"
#include "primitives/C3DPolygon.h"
#include "primitives/TilingMethodCode.h"

// A building: an extruded ring with roof and side textures.
class ORBELUNE_API CBuilding : public C3DPolygon {
public:
    static constexpr uint8_t kType = 7;
    CBuilding() = default;
    CBuilding(double height, HeightStyleCode style, const wchar_t* description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor& visitor) override;

    // How one side is dressed; one per footprint vertex.
    class CBuildingFace {
    public:
        virtual ~CBuildingFace() = default;
        FaceFillTypeCode m_fillType = FillDOM;
        // 0xAABBGGRR; drawn from the three low bytes.
        uint32_t m_color = 0x9EB1A6;
        std::wstring m_textureFile;
        TilingMethodCode m_tilingMethod = TilingPerAxis;
        double m_scaleX = 1.0;
        double m_scaleY = 1.0;
    };

    void SetBuildingStyle(BuildingStyleCode style) { m_buildingStyle = style; }
    BuildingStyleCode GetBuildingStyle() const { return m_buildingStyle; }
    void SetRoofFillType(FaceFillTypeCode type) { m_roofFillType = type; }
    FaceFillTypeCode GetRoofFillType() const { return m_roofFillType; }
    // Keeps the path and answers 0. Declared: the image is neither checked
    // nor loaded yet.
    long SetRoofTexture(const std::wstring& path);
    std::wstring GetRoofTexture() const { return m_roofTexture; }
    void SetRoofTilingMethod(TilingMethodCode method) { m_roofTilingMethod = method; }
    TilingMethodCode GetRoofTilingMethod() const { return m_roofTilingMethod; }
    void SetRoofScaleX(double scale) { m_roofScaleX = scale; }
    double GetRoofScaleX() const { return m_roofScaleX; }
    void SetRoofScaleY(double scale) { m_roofScaleY = scale; }
    double GetRoofScaleY() const { return m_roofScaleY; }
    void SetRoofRotateAngle(double degrees) { m_roofRotateAngle = degrees; }
    double GetRoofRotateAngle() const { return m_roofRotateAngle; }
    void SetRoofStyle(RoofStyleCode style) { m_roofStyle = style; }
    RoofStyleCode GetRoofStyle() const { return m_roofStyle; }
    void SetRooftopDeltaHeight(double height) { m_rooftopDeltaHeight = height; }
    double GetRooftopDeltaHeight() const { return m_rooftopDeltaHeight; }
    // The faces so far; a side without one is dressed by default.
    const std::vector<CBuildingFace>& GetSideFaces() const { return m_sideFaces; }
    // The face of side i, made (with defaults) up to i when missing.
    CBuildingFace& GetSideFace(int side);
    long SetNSideTexture(int side, const std::wstring& path);
    void SetTerrainTextureOffset(double x, double y);
    void GetTerrainTextureOffset(double& x, double& y) const;

    // The terrain-image rectangle the building's texture coordinates address
    // (radians); the unit square until an image patch is found.
    struct DOMBounds {
        double south = 0.0;
        double north = 1.0;
        double west = 0.0;
        double east = 1.0;
    };
    // Render thread, building locked, each drawn frame: until a request has
    // been served, offers one to the item queue with the building's sort
    // distance (nearer buildings are served first). Nothing without a
    // viewer window.
    void FindMinBoundingDOM();
    // Building locked. Set by a served request; cleared by whatever changes
    // the faces that use the terrain image. Declared: the editing members
    // and the geometry rebuild that clear it are not built yet.
    void SetDOMRequested(bool requested) { m_domRequested = requested; }
    bool IsDOMRequested() const { return m_domRequested; }
    void SetDOMBounds(const DOMBounds& bounds) { m_domBounds = bounds; }
    DOMBounds GetDOMBounds() const { return m_domBounds; }

protected:
    BuildingStyleCode m_buildingStyle = BuildingDOM;
    FaceFillTypeCode m_roofFillType = FillDOM;
    std::wstring m_roofTexture;
    TilingMethodCode m_roofTilingMethod = TilingPerAxis;
    double m_roofScaleX = 1.0;
    double m_roofScaleY = 1.0;
    double m_roofRotateAngle = 0.0;
    RoofStyleCode m_roofStyle = RoofFlat;
    double m_rooftopDeltaHeight = 0.0;
    std::vector<CBuildingFace> m_sideFaces;
    double m_terrainTextureOffsetX = 0.0;
    double m_terrainTextureOffsetY = 0.0;
    bool m_domRequested = false;
    DOMBounds m_domBounds;
};

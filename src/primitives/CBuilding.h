#pragma once

#include "core/Export.h"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Vector2D.h"
#include "primitives/BuildingCodes.h"
#include "primitives/C3DPolygon.h"
#include "primitives/TilingMethodCode.h"
#include "render/CFileTexture.h"
#include "render/CTexture.h"

// A building: a footprint ring extruded to its height, each side dressed on
// its own (colour, image file or the terrain image under the building) under
// a flat or hipped roof. Faces pair with footprint vertices: vertex i's face
// dresses the side from it to the next vertex (counter-clockwise seen from
// above).
//
// Members other than the plain roof accessors take the building's lock,
// which the render thread holds while it rebuilds and draws and the item
// loader while it writes the terrain-image fields.
class ORBELUNE_API CBuilding : public C3DPolygon {
public:
    static constexpr uint8_t kType = 7;
    // Wall heights are kept within these bounds when rebuilt (metres).
    static constexpr double kMinimumHeight = 0.001;
    static constexpr double kMaximumHeight = 1e8;

    CBuilding();
    CBuilding(double height, HeightStyleCode style, const wchar_t *description);
    // Faces are copied with their names, fills and scales; each copied face
    // loads a texture of its own.
    CBuilding(const CBuilding &other) : CBuilding(other, CopySource(other)) {}
    // Takes the other's footprint, roof, faces and look under both locks;
    // keeps its own id, group, links and terrain-image texture, and asks for
    // its own terrain-image patch again (see AssignShape).
    CBuilding &operator=(const CBuilding &other) {
        return AssignUnderLocks(*this, other, &CBuilding::AssignShape);
    }
    ~CBuilding() override;

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;

    // How one side is dressed; one per footprint vertex.
    class CBuildingFace {
    public:
        CBuildingFace() = default;
        // The copy loads its own texture of the same file.
        CBuildingFace(const CBuildingFace &other);
        CBuildingFace &operator=(const CBuildingFace &other);
        CBuildingFace(CBuildingFace &&other) noexcept = default;
        CBuildingFace &operator=(CBuildingFace &&other) noexcept;
        virtual ~CBuildingFace();

        // Fill type 1 and the file recorded; the texture is loaded from the
        // resolved path. 0, or 0x800403E9 (texture dropped) when the file
        // can not be resolved.
        long SetTexture(const std::wstring &file);
        CFileTexture *GetTexture() const { return m_texture.get(); }

        FaceFillTypeCode m_fillType = FillDOM;
        // 0xAABBGGRR; drawn from the three low bytes.
        uint32_t m_color = 0x9EB1A6;
        std::wstring m_textureFile;
        TilingMethodCode m_tilingMethod = TilingPerAxis;
        double m_scaleX = 1.0;
        double m_scaleY = 1.0;
        // Length of the side in metres, from the last geometry rebuild.
        double m_width = 0.0;

    private:
        void DropTexture();
        std::unique_ptr<CFileTexture> m_texture;
    };

    // Vertex editing keeps one face per vertex.
    bool AddVertex(double x, double y, double z, uint32_t flags) override;
    bool DeleteVertex(const int &index) override;
    void DeleteAllVertex() override;
    void SetVertices(std::vector<kmt::Vector3D> &vertices) override;

    void Release() override;
    // Only records the name: the roof's image comes from SetRoofTexture.
    long SetTextureFileName(const std::wstring &path) override;

    // Plain accessors (no lock, no rebuild).
    void SetBuildingStyle(BuildingStyleCode style) { m_buildingStyle = style; }
    BuildingStyleCode GetBuildingStyle() const { return m_buildingStyle; }
    void SetRoofTilingMethod(TilingMethodCode method) { m_roofTilingMethod = method; }
    TilingMethodCode GetRoofTilingMethod() const { return m_roofTilingMethod; }
    void SetRoofScaleX(double scale) { m_roofScaleX = scale; }
    double GetRoofScaleX() const { return m_roofScaleX; }
    void SetRoofScaleY(double scale) { m_roofScaleY = scale; }
    double GetRoofScaleY() const { return m_roofScaleY; }
    FaceFillTypeCode GetRoofFillType() const { return m_roofFillType; }
    std::wstring GetRoofTexture() const { return m_roofTexture; }
    RoofStyleCode GetRoofStyle() const { return m_roofStyle; }
    double GetRooftopDeltaHeight() const { return m_rooftopDeltaHeight; }
    double GetRoofRotateAngle() const { return m_roofRotateAngle; }

    // Roof.
    // -1 leaves the fill as it is; 2 asks for the terrain image again.
    void SetRoofFillType(FaceFillTypeCode type);
    // Fill type 1; 0, or 0x800403E9 when the file can not be resolved (the
    // name is kept, the roof drawn in the fill colour).
    long SetRoofTexture(const std::wstring &file);
    void SetRoofStyle(RoofStyleCode style);
    // Rebuilds only a hipped roof; a flat one takes it at its next rebuild.
    void SetRooftopDeltaHeight(double height);
    // Degrees.
    void SetRoofRotateAngle(double degrees);

    // Sides by index: 0, or 0x80004005 for an index outside the faces (then
    // nothing changes). The trailing longs are unused.
    long GetSideFillType(int side, FaceFillTypeCode &type);
    long SetSideFillType(int side, FaceFillTypeCode type, long unused = 0);
    long GetSideColor(int side, unsigned long &color);
    long SetSideColor(int side, unsigned long color, long unused = 0);
    long GetSideTexture(int side, std::wstring &file, TilingMethodCode &tiling, double &scaleX,
                        double &scaleY);
    // 0x80004005 also for tiling -1; else SetNSideTexture's answer.
    long SetSideTexture(int side, const std::wstring &file, TilingMethodCode tiling,
                        double scaleX, double scaleY, long unused = 0);

    // Restores a face's texture (the project reader); the caller guarantees
    // a valid index.
    long SetNSideTexture(int side, const std::wstring &file);

    // Sides together.
    // 0 / 1 when every face has it (0 without faces), 2 when no face has 0
    // or 1, else -1.
    FaceFillTypeCode GetSideFillType();
    void SetSideFillType(FaceFillTypeCode type);
    std::wstring GetSideTexture();
    // Building style 0 only records the name in every face; else every face
    // loads it.
    void SetSideTexture(const std::wstring &file);
    // The mean over the faces; 1 without faces.
    double GetSideScaleX();
    double GetSideScaleY();
    void SetSideScaleX(double scale);
    void SetSideScaleY(double scale);
    // 0 when every face has 0 (also without faces), 1 when every face has a
    // non-zero method, else -1.
    TilingMethodCode GetSideTilingMethod();
    void SetSideTilingMethod(TilingMethodCode method);
    // Over the roof and every side.
    TilingMethodCode GetTilingMethod();
    void SetTilingMethod(TilingMethodCode method);

    // East and north shift of the terrain image (metres); answers 0.
    long GetTerrainTextureOffset(double &x, double &y);
    long SetTerrainTextureOffset(double x, double y);

    // The faces (object locked for a stable view).
    const std::vector<CBuildingFace> &GetSideFaces() const { return m_sideFaces; }
    int GetSideCount() const { return int(m_sideFaces.size()); }
    // Face `side`; the caller guarantees 0 <= side < GetSideCount().
    CBuildingFace &GetSideFace(int side);
    // x, y, z floats per vertex, as the vertex buffer (object locked).
    const CVertexBuffer &GetNormalBuffer() { return Buffers().normals; }
    const CVertexBuffer &GetVertexBuffer() { return Buffers().vertices; }
    const std::vector<kmt::Vector3D> &GetRooftopOutline() const { return m_rooftopOutline; }
    int GetDrawShortcut() const { return m_drawShortcut; }
    // Longitude and latitude (radians) of the terrain texture offset.
    double GetDOMShiftLongitude() const { return m_domShiftLongitude; }
    double GetDOMShiftLatitude() const { return m_domShiftLatitude; }

    // Render thread, building locked.
    void UpdateRenderData() override;
    void UpdateTexcoord() override;
    void Draw() override;
    // Each drawn frame: until a request has been served, offers one to the
    // item queue with the building's sort distance (nearer buildings are
    // served first). Nothing without a viewer window.
    void FindMinBoundingDOM();

    // The terrain-image rectangle the texture coordinates address (radians);
    // the whole globe until a request ran, then the unit square.
    struct DOMBounds {
        double south = -1.5707963267948966;
        double north = 1.5707963267948966;
        double west = -3.141592653589793;
        double east = 3.141592653589793;
    };
    // Building locked. Set by a served request; cleared by whatever changes
    // the faces that use the terrain image and by geometry rebuilds.
    void SetDOMRequested(bool requested) { m_domRequested = requested; }
    bool IsDOMRequested() const { return m_domRequested; }
    void SetDOMBounds(const DOMBounds &bounds);
    DOMBounds GetDOMBounds() const { return m_domBounds; }
    CTexture &GetDOMTexture() { return m_domTexture; }

protected:
    CBuilding(const CBuilding &other, const CopySource &source);
    // Both locked: what the copy takes, faces with textures of their own.
    void AssignShape(const CBuilding &other);
    // Each appended vertex opens a side of its own.
    void StoreWorldVertices(const std::vector<kmt::Vector3D> &world) override;
    // Whether some face shows a shifted terrain image.
    bool GetFaceUseDOM() const;

private:
    bool ValidSide(int side) const { return side >= 0 && size_t(side) < m_sideFaces.size(); }
    // The footprint vertices of the sides' ends, counter-clockwise from
    // above, walked side by side: side 0's first end, and after a side's
    // first end `u` its second, the next side's first.
    size_t FirstSideEnd() const { return m_ringCounterClockwise ? 0 : m_localRing.size() - 1; }
    size_t NextSideEnd(size_t u) const {
        const size_t n = m_localRing.size();
        return m_ringCounterClockwise ? (u + 1 == n ? 0 : u + 1) : (u == 0 ? n - 1 : u - 1);
    }
    // Each footprint edge's unit direction and length, in the ring's order
    // (edge k from vertex k to the next): the walls and a hipped roof share them.
    void MeasureEdges(const std::vector<kmt::Vector3D> &bottom);
    // The horizontal outward unit normal of the side from corner u to the
    // next corner y (as the sides are walked).
    kmt::Vector3D SideOutward(size_t u, size_t y) const;
    // The builders write vertices and normals at cursors into lists sized
    // for them beforehand, and move the cursors on.
    void BuildWalls(const std::vector<kmt::Vector3D> &bottom, double height, float *&vertices,
                    float *&normals);
    // Hipped roof: slopes, then the flat top; the ridge ring is kept.
    void BuildHippedRoof(const std::vector<kmt::Vector3D> &bottom, double height,
                         float *&vertices, float *&normals);
    double HipInset() const;
    void ComputeDOMShift();
    // Terrain-image texture coordinates of a geographic point (0, lat, lon).
    kmt::Vector2D DOMCoordinate(const kmt::Vector3D &g, bool shifted) const;
    void DrawFaces(size_t sides);
    void DrawRoof(size_t sides, bool allFacesDOM);

    BuildingStyleCode m_buildingStyle = BuildingDOM;
    FaceFillTypeCode m_roofFillType = FillDOM;
    std::wstring m_roofTexture;
    TilingMethodCode m_roofTilingMethod = TilingPerAxis;
    double m_roofScaleX = 1.0;
    double m_roofScaleY = 1.0;
    double m_roofRotateAngle = 0.0;
    RoofStyleCode m_roofStyle = RoofFlat;
    double m_rooftopDeltaHeight = 0.0;
    std::vector<kmt::Vector3D> m_rooftopOutline;
    std::vector<CBuildingFace> m_sideFaces;
    double m_terrainTextureOffsetX = 0.0;
    double m_terrainTextureOffsetY = 0.0;
    double m_domShiftLongitude = 0.0;
    double m_domShiftLatitude = 0.0;
    DOMBounds m_domBounds;
    bool m_domRequested = false;
    CTexture m_domTexture;
    int m_drawShortcut = 0;
    // Whether the last rebuild made a hipped roof.
    bool m_hipped = false;
    // Lists every rebuild fills anew, kept so that their storage is reused:
    // the ridge ring, the footprint's edge directions and lengths and the terrain-image
    // coordinates of the footprint, its shifted copy and the ridge.
    std::vector<kmt::Vector3D> m_ridge, m_edgeDirections;
    std::vector<double> m_edgeLengths;
    // The ridge ring's (0, latitude, longitude), from the last rebuild.
    std::vector<kmt::Vector3D> m_ridgeGeographic;
    std::vector<kmt::Vector2D> m_domPlain, m_domShifted, m_domOutline;
};

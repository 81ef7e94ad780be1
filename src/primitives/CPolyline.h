#pragma once

#include "core/Export.h"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Vector2D.h"
#include "primitives/CRenderablePrimitive.h"

class C2DPolygon;
class ISceneWindow;

// The open line of the primitive family and the root of the polyline family.
//
// The vertices are stored as (height, latitude, longitude) triples in radians
// on the sphere of radius 6378137 m; the height is read by the height style:
// 0 above the ground under the vertex (solids: above the terrain altitude),
// 1 above the terrain altitude under the anchor, 2 unused (on the ground),
// 3 above the sphere. Everything drawn is derived from them by the rebuild
// (UpdateOverlayVertex) on the render thread: the anchor at the mean
// longitude and latitude, the world ring (spline samples when the spline
// flag is set), the local ring in the anchor's east-north-up frame, the
// bounding volumes and the loader's overlay copy.
//
// Coordinates crossing the interface are source coordinates (CCoordSystem).
class ORBELUNE_API CPolyline : public CRenderablePrimitive {
public:
    static constexpr uint8_t kType = 1;
    // AddVertex / ModifyVertex flags: the height, or x and y, are relative to
    // the reference vertex; no dirty bits (every vertex but the last of a batch).
    static constexpr uint32_t kRelativeHeight = 0x40;
    static constexpr uint32_t kRelativeXY = 0x80;
    static constexpr uint32_t kNoRebuild = 0x200;
    // Spline samples per segment.
    static constexpr int kSplineSamples = 10;

    CPolyline();
    CPolyline(const unsigned long &lineColor, const unsigned long &fillColor,
              HeightStyleCode style, const wchar_t *description);
    // Line and fill take the line colour; the line gets a wide border. The
    // points are source coordinates (the factories pass an empty list).
    CPolyline(const std::vector<kmt::Vector3D> &points, const unsigned long &lineColor,
              HeightStyleCode style, const wchar_t *description);
    ~CPolyline() override;

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;

    // Vertex editing (host thread, object locked).
    virtual bool AddVertex(double x, double y, double z, uint32_t flags);
    virtual bool ModifyVertex(int index, double x, double y, double z, uint32_t flags);
    virtual bool DeleteVertex(const int &index);
    // Replaces every vertex through AddVertex, the batch flagged once with
    // its last vertex; an empty list leaves the dirty bits as they were.
    virtual void SetVertices(std::vector<kmt::Vector3D> &vertices);
    // Appends through AddVertex, the batch flagged once with its last
    // vertex; answers the last vertex's answer (true for an empty list).
    bool AddVertices(const std::vector<kmt::Vector3D> &vertices);
    // The stored height comes back as stored (relative for styles 0 and 1).
    virtual bool GetVertex(int index, double &x, double &y, double &z);
    virtual std::vector<kmt::Vector3D> GetVertices();
    // (longitude, latitude) in radians.
    virtual std::vector<kmt::Vector2D> GetVerticesGP();
    virtual int GetNumofVertices() const;
    virtual bool GetSpline() const;
    virtual void SetSpline(bool spline);
    // The zone within `distance` (source units; `segments` per quarter
    // circle) as a new polygon in this line's group; null when it can not
    // be made.
    virtual C2DPolygon *Buffer(double distance, int segments);

    // World points whose absolute heights are kept whatever the height style
    // (a project record's vertices): the style is 3 while they are added.
    virtual void AppendWorldVertices(const std::vector<kmt::Vector3D> &world);
    void AddWorldVertex(const kmt::Vector3D &world) { AppendWorldVertices({world}); }
    // The vertices of a project record, world points at the heights they
    // were drawn at. A line whose heights are relative to the ground keeps
    // them absolute (and is drawn at them) until the ground under it is
    // known, when the window's terrain has settled, and only then turns
    // them into heights above that ground: turned at once, in a viewer
    // that has just opened its terrain, they would be taken as heights
    // above no ground at all. A host edit turns them with the ground it has.
    void ReadWorldVertices(const std::vector<kmt::Vector3D> &world);
    // Whether read heights still wait for the ground (tests, diagnostics).
    bool HeightsAwaitGround() const;

    using CRenderable::SetPosition;
    bool SetPosition(double x, double y, double z, double yaw, double pitch, double roll,
                     uint32_t flags) override;
    void SetHeightStyle(HeightStyleCode style) override;

    // Render thread.
    void Update() override;
    void Draw() override;
    void UpdateFastBS() override;
    void UpdateRenderData() override;
    void UpdateRenderLineData() override;
    void UpdateOverlayVertex() override;
    void BakeupOverlayData() override;
    void OnDrawOverlay(COverlayRender &canvas, COverlayBufferObject &container) override;

    // The stored triples (tests, diagnostics, the record writer); object locked.
    const std::vector<kmt::Vector3D> &GetStoredVertices() const { return m_stored; }
    // Stored vertex `index` in world coordinates, its height above the sphere.
    kmt::Vector3D GetStoredWorld(size_t index) const;
    const std::vector<kmt::Vector3D> &GetWorldRing() const { return m_worldRing; }
    const std::vector<kmt::Vector3D> &GetLocalRing() const { return m_localRing; }
    // x, y, z floats of the drawn line.
    const CVertexBuffer &GetLineVertices() const { return m_lineVertices; }
    std::vector<uint32_t> GetLineIndices();
    double GetAnchorAltitude() const { return m_anchorAltitude; }
    // Runs the rebuild when an edit left the geometry stale.
    void RebuildIfDirty();

protected:
    // The stored vertices and the spline flag; the buffers are built afresh.
    CPolyline(const CPolyline &other, const CopySource &source)
        : CRenderablePrimitive(other, source), m_stored(other.m_stored),
          m_givenWorld(other.m_givenWorld), m_spline(other.m_spline),
          m_heightsAwaitGround(other.m_heightsAwaitGround) {}
    // Both locked: the stored vertices and the spline flag, as the copy
    // takes them.
    void AssignShape(const CPolyline &other);
    // Ground at (longitude, latitude) in radians; 0 without a window.
    static double Ground(ISceneWindow *window, double longitude, double latitude,
                         GroundHeightAccuracyLevel level = GroundHeightFinest);
    static kmt::Vector3D SourceToWorld(double x, double y, double z);
    // Stored triple -> source point, its height taken as above the sphere.
    static kmt::Vector3D StoredToSource(const kmt::Vector3D &stored);
    // Applies the relative flags against `reference` (as GetVertex returns it).
    static void ApplyRelativeFlags(const kmt::Vector3D &reference, uint32_t flags, double &x,
                                   double &y, double &z);
    // Object locked by the caller.
    void MarkEdited(uint32_t flags);
    // Appends world points as they are, their heights taken in the style
    // the stored heights are in; object locked.
    virtual void StoreWorldVertices(const std::vector<kmt::Vector3D> &world);
    // The style the stored heights are in: absolute while read heights wait
    // for the ground, else the height style.
    HeightStyleCode StoredHeightStyle() const {
        return m_heightsAwaitGround ? HeightAbsolute : m_heightStyle;
    }
    // Rewrites heights given in style `from` as heights in style `to` over
    // the window's ground (`anchorGround` under the anchor).
    void ConvertHeights(std::vector<kmt::Vector3D> &stored, HeightStyleCode from,
                        HeightStyleCode to, ISceneWindow *window, double anchorGround) const;
    // Turns read heights into heights of the style over the ground there is
    // now (before an edit, which speaks the style); object locked.
    void SettleAwaitedHeights(ISceneWindow *window, double anchorGround);
    void SettleAwaitedHeightsBeforeEdit();
    // The stored vertices with their heights in the height style; object locked.
    std::vector<kmt::Vector3D> StoredInHeightStyle() const;
    // What a buffer zone is made from, read under the lock: the source
    // vertices, the group and the position height; false outside a group.
    bool BufferSource(std::vector<kmt::Vector3D> &points, std::string &groupId, double &height);
    // The exterior ring of the zone around these source points, z `height`.
    virtual std::vector<kmt::Vector3D> ZoneRing(const std::vector<kmt::Vector3D> &points,
                                                double distance, int segments,
                                                double height) const;
    // (0, latitude, longitude) of each stored vertex, longitudes unwrapped.
    void FillGeographicRing(std::vector<kmt::Vector3D> &ring) const;
    static void MeanLongitudeLatitude(const std::vector<kmt::Vector3D> &ring, double &longitude,
                                      double &latitude);
    // The ground under the anchor, as the rebuild sets m_terrainAltitude.
    double CurrentTerrainAltitude(ISceneWindow *window) const;
    // Height of a stored vertex above the sphere for drawing.
    double DrawingHeight(ISceneWindow *window, const kmt::Vector3D &stored) const;
    // The geometry of the line buffers: m local points as x, y, z floats
    // and the index pairs; `closed` adds the pair back to the first point.
    void FillLineBuffers(bool closed);
    // The buffers UpdateRenderData fills after the rebuild; a clamped shape
    // draws none of them itself.
    virtual void FillRenderBuffers(bool clamped);
    // Overlay copy shared by the line and the filled polygon.
    void PublishOverlayPoints();
    // The bounding sphere (m_bsCenter, m_bsRadius) of the rebuilt world and
    // local rings: the world ring's, grown point by point.
    virtual void BoundRing();
    // Inside the frame: the fill (none for a line) and the outline.
    virtual void DrawShape();
    void DrawOutline();

    std::vector<kmt::Vector3D> m_stored;
    // The world point each stored vertex was made from, while its stored
    // height is unchanged (else x is NaN): drawn as given, a line read from
    // a project file is written back with the very same bytes.
    std::vector<kmt::Vector3D> m_givenWorld;
    void Store(size_t index, const kmt::Vector3D &world);
    void ForgetGivenWorld();
    bool m_spline = false;
    // Read heights kept absolute until the ground is known (ReadWorldVertices).
    bool m_heightsAwaitGround = false;
    CVertexBuffer m_lineVertices{CVertexBuffer::VERTEX};
};

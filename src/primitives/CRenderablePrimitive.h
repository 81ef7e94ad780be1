#pragma once

#include "core/Export.h"
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/CBoundingBox.h"
#include "core/Matrix4D.h"
#include "core/Matrix4F.h"
#include "core/Vector2D.h"
#include "core/Vector3D.h"
#include "primitives/AnchorGroundByWindow.h"
#include "primitives/OverlayVertexData.h"
#include "primitives/OverlayWindowSet.h"
#include "primitives/TilingMethodCode.h"
#include "render/CFileTexture.h"
#include "render/CVertexBuffer.h"
#include "scene/CRenderable.h"
#include "scene/IOverlayDrawable.h"

class ISceneWindow;
class WideLineStrip;

// Base of every vector shape: a line (border) and a fill appearance, a fill
// texture with its tiling, a draw order among the overlay items of a tile,
// the vertex and line-index buffers the concrete shape fills, and a local
// frame (the RS matrix) in which those vertices are given. A flat shape
// clamped to the ground (height style 2) is drawn into the terrain's overlay
// rasters instead of in 3D.
//
// Setters run on the host's thread under the object lock and only set dirty
// bits (LocationFlags); the cull pass of each view rebuilds on the render
// thread. Colours are words 0xAABBGGRR; every alpha is kept twice, as 0..1
// and in the colour's top byte.
class ORBELUNE_API CRenderablePrimitive : public CRenderable, public IOverlayDrawable {
public:
    static constexpr uint8_t kFlat = 2;
    static constexpr uint8_t kSolid = 3;
    // Type code of terrain modifiers: their colours are not overlay appearance.
    static constexpr uint8_t kTerrainModifierType = 30;
    // Below this line width (metres) borders are thin 1-pixel lines.
    static constexpr double kThinLineWidth = 1e-6;
    static constexpr uint32_t kSolidLineStyle = 0xFFFF;
    // Radius of the globe the shapes are placed on.
    static constexpr double kEarthRadius = 6378137.0;

    CRenderablePrimitive();
    // The colours keep the default alphas: the line opaque, the fill clear.
    CRenderablePrimitive(const unsigned long &lineColor, const unsigned long &fillColor,
                         HeightStyleCode style, const wchar_t *description);
    ~CRenderablePrimitive() override;

    long accept(NodeVisitor &visitor) override;

    // Drawing part (render thread).
    void Draw() override;
    // The local frame from the current position, translated relative to the
    // render origin; no lock, no dirty bit.
    kmt::Matrix4F GetRSMatrixEP() override;
    void SetVisibleMask(uint8_t mask) override;
    void SetFgColor(uint32_t color) override;
    void SetFgAlpha(double alpha) override;
    void SetBgColor(uint32_t color) override;
    void SetBgAlpha(double alpha) override;
    void SetMinVisibilityDistance(double distance) override;
    void SetMaxVisibilityDistance(double distance) override;
    double GetMinVisibilityDistance() const override;
    double GetMaxVisibilityDistance() const override;
    double GetFgAlpha() const override;
    double GetBgAlpha() const override;
    uint32_t GetFgColor() const override;
    uint32_t GetBgColor() const override;
    // The larger of |line width| + bounding radius and 0.2.
    float GetBSRadius() override;
    // False only for (line alpha, fill alpha) exactly (1, 1), (1, 0), (0, 1):
    // a shape with any translucent part is drawn in the delayed pass.
    bool IsDelayDraw() const override;

    // Location part.
    void Init() override;
    void Update() override;
    // Leaves the tree: frees the wide border and the texture, and removes the
    // shape from the terrain overlays of every window it was added to.
    void Release() override;
    using CRenderable::SetPosition;
    bool SetPosition(double x, double y, double z, double yaw, double pitch, double roll,
                     uint32_t flags) override;
    bool GetPosition(double &x, double &y, double &z, double &yaw, double &pitch,
                     double &roll) override;
    bool GetPositionEx(double &x, double &y, double &z, double &yaw, double &pitch, double &roll,
                       uint32_t &flags) override;
    // Samples the ground under the anchor in the window a rebuild on this
    // thread samples (GroundWindow), and keeps it as that window's.
    void UpdateTerrainAltitude(GroundHeightAccuracyLevel level) override;
    // A terrain altitude given from outside (SetTerrainAltitude) is kept as
    // that window's.
    void terrainAltitudeChanged() override;
    // The anchor; for a flat shape clamped to the ground, at the terrain
    // altitude under it.
    kmt::Vector3D GetPosition() override;
    kmt::Vector3D GetViewingPosition() override;
    // Solids ignore the styles 1 and 2.
    void SetHeightStyle(HeightStyleCode style) override;

    // Line.
    virtual void SetLineBackColor(uint32_t color);
    virtual uint32_t GetLineBackColor() const;
    virtual void SetLineBackAlpha(double alpha);
    virtual double GetLineBackAlpha() const;
    uint32_t GetLineBackColorWithAlpha() const;
    virtual double GetLineWidth() const;
    // Ignored for solids.
    virtual void SetLineWidth(double width);
    virtual uint32_t GetLineStyle() const;
    virtual void SetLineStyle(uint32_t style);

    // Texture. 0; 0x800403E9 when the name can not be resolved (a package
    // path leaving the package's data folder); 0x80004005 when the resolved
    // file does not exist.
    virtual long SetTextureFileName(const std::wstring &path);
    virtual std::wstring GetTextureFileName() const;
    virtual TilingMethodCode GetTextureTilingMethod() const;
    virtual void SetTextureTilingMethod(TilingMethodCode method);
    virtual double GetTextureScaleX() const;
    virtual void SetTextureScaleX(double scale);
    virtual double GetTextureScaleY() const;
    virtual void SetTextureScaleY(double scale);
    virtual double GetTextureRotateAngle() const;
    virtual void SetTextureRotateAngle(double degrees);

    virtual double GetDrawOrder() const { return m_drawOrder.load(); }
    virtual void SetDrawOrder(double order);

    // True when the wide border needs building again.
    virtual bool GetRenderLineStripDirty();
    // The shape's triangle vertices (x, y, z floats in its local frame,
    // three a triangle) and its local frame in OpenGL column order with the
    // world position as translation; answers the vertex count.
    virtual int32_t GetVBPointer(kmt::Matrix4D &matrix, float **vertices);
    // The dimension: 2 flat, 3 solid.
    virtual uint8_t GetAttribute() const { return m_dimension; }

    // Render thread, object locked by the caller.
    virtual void ComputeRSMatrix();
    // Hooks of the concrete shape: vertex and line-index buffers, the wide
    // border, the rings with frame and overlay circle, the overlay copy and
    // the texture frame. They do nothing here.
    virtual void UpdateRenderData() {}
    virtual void UpdateRenderLineData() {}
    virtual void UpdateOverlayVertex() {}
    virtual void BakeupOverlayData() {}
    virtual void UpdateTexcoord() {}
    virtual void DrawPrimitive(unsigned mode);
    // Multiplies the modelview by `frame` translated to `position` (world).
    static void MultFrameAt(kmt::Matrix4D &frame, const kmt::Vector3D &position);
    // The frame of a draw: texture refresh, nothing for a flat shape on the
    // ground (the overlays draw it), the bounding box in the focus pass and
    // `body` otherwise, all in `frame` translated to `position`.
    void DrawInFrame(kmt::Matrix4D &frame, const kmt::Vector3D &position,
                     const std::function<void()> &body);
    // count < 0 draws the whole line-index list.
    virtual void DrawBorder(int count);
    virtual void DrawFace(unsigned mode, bool offset);
    // Render thread: texture coordinates S, T, R generated from the local
    // x, y, z of the vertices (on), or no longer generated (off).
    static void GenerateLocalTexCoords(bool on);
    // Column-order matrix taking [-1, 1] to [0, 1] on every axis.
    static const float *TextureBias();
    // The colour OR-ed into the fill colour of textured faces drawn on the
    // calling thread (each window's render thread has its own): the default
    // shows the texture as it is, 0x000000ff over a black fill only its red.
    static constexpr uint32_t kDefaultTextureModulationMask = 0x00FFFFFFu;
    static void SetTextureModulationMask(uint32_t mask);
    static uint32_t TextureModulationMask();
    // Flattens indexed points into triangles (three vertices per triangle).
    virtual void UpdateVertexBuffer(const std::vector<kmt::Vector3D> &points, const int *indices,
                                    int count);
    virtual void UpdateLineIndexBuffer(const int *indices, int count);
    virtual void UpdateTexcoordMatrix(const kmt::Vector3D &a, const kmt::Vector3D &b);
    virtual void UpdateTexcoordUVRange(const CBoundingBox &box);
    // The clockwise angle in degrees, [0, 360), from +x to b - a.
    virtual void SetOverlayTextruePreRotation(const kmt::Vector3D &a, const kmt::Vector3D &b);

    // Overlay drawing (terrain loader thread; see CRenderablePrimitiveOverlay.cpp).
    // Whether the shape's overlay circle touches the tile rectangle
    // (radians): only flat shapes clamped to the ground and visible. The
    // circle is also tried one turn east and west, so a shape across the
    // 180 degree meridian reaches the tiles on both sides.
    bool Cull(GeoRect *rect) override;
    // The base shape supplies no outline: no items.
    void OnDrawOverlay(COverlayRender &, COverlayBufferObject &) override {}
    // With the overlay copy locked: whether the copy's circle touches the
    // canvas's tile and the tile's level lies in the visibility range.
    virtual bool CullOverlay(COverlayRender &canvas) const;
    // With the overlay copy locked: turns the copy's outline into the items
    // of the canvas's tile (casing, fill or textured fill, border).
    // `closed` shapes are rings; open ones are lines whose segments across
    // the 180 degree meridian are split into two pieces.
    virtual void DrawOverlay(COverlayRender &canvas, COverlayBufferObject &container, bool fill,
                             bool closed) const;
    // Render thread, object locked: copies the look of the shape that the
    // overlay items use into the overlay copy (the cull pass calls it when it
    // serves the appearance bit; BakeupOverlayData calls it too).
    void RefreshOverlayAppearance();
    // The loader's copy (tests and diagnostics); lock its `lock` to read it.
    const OverlayVertexData &GetOverlayData() const { return m_overlayData; }
    double GetOverlayCenterLongitude() const { return m_overlayCenterLongitude; }
    double GetOverlayCenterLatitude() const { return m_overlayCenterLatitude; }
    float GetOverlayRadius() const { return m_overlayRadius; }

    // Registration with a window's terrain overlays (called without the
    // object's lock). The shape remembers the windows, so that Release can
    // take it out of every one of them, and the look each registration was
    // made for (by default the latest).
    void AddToOverlay(ISceneWindow &window);
    void AddToOverlay(ISceneWindow &window, uint32_t look);
    void RemoveFromOverlay(ISceneWindow &window);
    // Out of the overlays of every window the shape joined (without the
    // shape's lock).
    void RemoveFromAllOverlays();
    // The tree is one per process and every window's cull pass meets the
    // shape, but its overlay bit is one: the first pass to serve the bit
    // starts a new look (NewOverlayLook), and each window's pass registers
    // the shape again until its registration holds the latest look.
    uint32_t NewOverlayLook() { return m_overlayWindows.NewLook(); }
    uint32_t OverlayLook() const { return m_overlayWindows.Look(); }
    bool IsInOverlayOf(ISceneWindow &window);
    bool HasLatestLookIn(ISceneWindow &window);

    const kmt::Matrix4D &GetLocalFrame() const { return m_rsMatrix; }
    // The three axes of the local frame of a shape anchored at a position,
    // turned by yaw, pitch and roll (radians; a flat shape takes only the
    // yaw): what every shape's frame is made of, for builders that place
    // the vertices of many alike shapes themselves.
    static void FrameAxesAt(const kmt::Vector3D &position, bool solid, double yaw, double pitch,
                            double roll, kmt::Vector3D &x, kmt::Vector3D &y, kmt::Vector3D &z);
    // The rings of the last rebuild (local, world, and geographic (0, lat,
    // lon) points).
    const std::vector<kmt::Vector3D> &GetLocalRing() const { return m_localRing; }
    const std::vector<kmt::Vector3D> &GetWorldRing() const { return m_worldRing; }
    const std::vector<kmt::Vector3D> &GetGeographicRing() const { return m_geographicRing; }
    const kmt::Matrix4F &GetTextureFrame() const { return m_textureFrame; }
    // u minimum, u maximum, v minimum, v maximum.
    const float *GetTextureRange() const { return m_textureRange; }
    double GetOverlayTexturePreRotation() const { return m_overlayTexturePreRotation; }
    int GetVertexCount() const { return m_vertexCount; }
    int GetLineIndexCount() const { return m_lineIndexCount; }
    WideLineStrip *GetWideBorder() const { return m_wideBorder.get(); }
    // Object locked by the caller: the built vertices (x, y, z floats in the
    // local frame, three a triangle) and the line-index list into them.
    const CVertexBuffer &GetBuiltVertices() { return Buffers().vertices; }
    const CVertexBuffer &GetBuiltLineIndices() { return Buffers().lineIndices; }
    CFileTexture &GetTexture() { return m_texture; }

    // In place, on the sphere of radius 6378137 m: world <-> (altitude,
    // latitude, longitude) in radians.
    static void WorldToGeodetic(kmt::Vector3D &p);
    static void GeodeticToWorld(kmt::Vector3D &p);

    // Installed by a window's cull pass around the rebuilds it runs on its
    // render thread: shapes that follow the ground sample that window's
    // terrain, not the current viewer's. Scopes nest.
    class RebuildWindowScope {
    public:
        explicit RebuildWindowScope(ISceneWindow *window);
        ~RebuildWindowScope();
        RebuildWindowScope(const RebuildWindowScope &) = delete;
        RebuildWindowScope &operator=(const RebuildWindowScope &) = delete;

    private:
        ISceneWindow *m_previous;
    };
    // The window whose ground a rebuild on this thread samples: the one of
    // the running cull pass, else the current viewer's (null without one).
    static ISceneWindow *GroundWindow();

protected:
    // Holds the source's lock while a shape is copied: the render thread
    // rebuilds its rings and frame meanwhile otherwise. Each shape's copy
    // constructor makes one and hands it down its bases' copies.
    class CopySource {
    public:
        explicit CopySource(const CRenderablePrimitive &source) : m_lock(source) {}

    private:
        ScopedLock m_lock;
    };
    // The shape's parameters, look, texture settings, rings and frame; the
    // GL-side buffers, the wide border's ribbon, the loaded texture and the
    // loader's overlay copy are the copy's own and built afresh at its first
    // cull, and it belongs to no window's overlays until then.
    CRenderablePrimitive(const CRenderablePrimitive &other, const CopySource &);
    // Holds both shapes' locks while one is assigned to the other, taken in
    // address order so that a = b and b = a on two threads cannot deadlock
    // (the one exception to "never two siblings at once"). One lock when
    // both are the same shape.
    class AssignmentLocks {
    public:
        AssignmentLocks(const CRenderablePrimitive &target, const CRenderablePrimitive &source);

    private:
        const CRenderablePrimitive *First(const CRenderablePrimitive &a,
                                          const CRenderablePrimitive &b) const;
        ScopedLock m_first;
        std::optional<ScopedLock> m_second;
    };
    // Both shapes locked: what the copy constructor takes, assigned. This
    // shape keeps its id, group and links, its GL-side buffers, ribbon and
    // overlay windows (all rebuilt at its next cull); only the shape, look
    // and texture settings are taken.
    void AssignShape(const CRenderablePrimitive &other);
    // The assignment of each shape: its own AssignShape under both locks.
    template <class Shape>
    static Shape &AssignUnderLocks(Shape &target, const Shape &source,
                                   void (Shape::*assign)(const Shape &)) {
        if (&target != &source) {
            const AssignmentLocks locks(target, source);
            (target.*assign)(source);
        }
        return target;
    }

    // Object locked: makes the terrain altitude that of `window` (the ground
    // under the anchor in its terrain): the height it sampled at this anchor,
    // else sampled now. Host calls take their window's, cull passes theirs.
    double UseAnchorGroundOf(ISceneWindow *window);
    // Object locked: the terrain altitude of the window whose frame the
    // calling thread draws, when that window sampled one at this anchor.
    double DrawingTerrainAltitude() const;
    // What Init sets, without the lock: a constructor's object is not yet
    // seen by another thread, and a load makes them by the hundred thousand.
    void ResetShape();
    // Places a shape built around a world point.
    void PlaceAt(const kmt::Vector3D &position);
    // Creates the wide border (the positioned constructors of the shapes).
    void CreateWideBorder();
    // The ribbon goes aside and comes back from there (object locked by the
    // caller): its style texture may only be deleted on a render thread.
    void TakeWideBorder();
    void RetireWideBorder();
    void SetDirty(uint32_t bits) { m_flags |= bits; }
    // The appearance bit, unless this is a terrain modifier (object locked
    // by the caller).
    void SetAppearanceDirty();
    bool IsFlat() const { return m_dimension == kFlat; }
    bool IsSolid() const { return m_dimension == kSolid; }
    // The three axes of the local frame at a position.
    void FrameAxes(const kmt::Vector3D &position, kmt::Vector3D &x, kmt::Vector3D &y,
                   kmt::Vector3D &z) const;
    kmt::Vector3D ClampedPosition(bool onlyFlat);
    // The overlay vertices a query reads, rebuilt when the render data
    // changed since they were last built (object locked by the caller).
    void RebuildOverlayForQuery();
    // Frame arithmetic shared by the shapes that build their own frames.
    // v at unit length; the zero vector stays zero.
    static kmt::Vector3D NormalisedIfLong(const kmt::Vector3D &v);
    // v turned by an angle in radians about an axis.
    static kmt::Vector3D RotateAbout(const kmt::Vector3D &v, const kmt::Vector3D &axis,
                                     double angle);
    // Writes the three axes into a frame, as its first three columns.
    static void SetAxes(kmt::Matrix4D &m, const kmt::Vector3D &x, const kmt::Vector3D &y,
                        const kmt::Vector3D &z);
    // Writes the translation column of a frame.
    static void SetTranslation(kmt::Matrix4D &m, const kmt::Vector3D &t);
    // The square root of a sum of squares taken in single precision, as
    // bounding radii are; 0 when the sum is not positive.
    static float SingleRoot(double sum) {
        const float square = float(sum);
        return square > 0.0f ? std::sqrt(square) : 0.0f;
    }
    // Axis 0 (x), 1 (y) or 2 (z) of the local frame, in world coordinates.
    kmt::Vector3D FrameAxis(int axis) const;
    // Object locked, frame computed: fills the world and geographic rings
    // from the first `count` points of the local ring, each placed by the
    // frame around the anchor. With a `ground` window, each of those local
    // points' z becomes the ground under it relative to the ground under the
    // anchor, both in that window's terrain (height style 0); the world point
    // is taken before that.
    void BuildWorldRings(size_t count, ISceneWindow *ground);
    // Object locked, texture frame set: the texture range from the box of
    // these local points seen in the texture frame.
    void UpdateTexcoordRangeOf(const std::vector<kmt::Vector3D> &points);
    // Shifts longitudes by whole turns so that each lies within half a turn
    // of the first point's: a ring across the 180 degree meridian stays in
    // one piece instead of wrapping round the globe. Points (0, lat, lon).
    static void UnwrapLongitudes(std::vector<kmt::Vector3D> &ring);
    // The overlay circle grown point by point over the first `count` points
    // (0, latitude, longitude) of the geographic ring. A centre beyond the
    // meridian is brought back by a turn, the ring with it.
    void ComputeOverlayCircle(size_t count);
    // Object locked: publishes the overlay circle, the first `count` points
    // of the geographic ring as offsets from its centre (only for a shape
    // whose outline the tiles draw) and the appearance to the loader's copy.
    void PublishOverlayCopy(size_t count);
    // Whether the tiles draw the outline: by default only shapes clamped to
    // the ground.
    virtual bool PublishesOverlayOutline() const { return m_heightStyle == HeightClampToGround; }
    // With the overlay copy locked: its outline as a closed ring (the first
    // point repeated) in the canvas's pixels and, when asked, in its height
    // grid's coordinates, moved by a turn where that reaches the tile.
    void OverlayRingOn(const COverlayRender &canvas, std::vector<kmt::Vector2D> &pixels,
                       std::vector<kmt::Vector2D> *grid) const;
    // A draw order as the tiles sort by it: truncated, NaN as 0.
    static int32_t TruncatedDrawOrder(double order);

    double m_lineWidth = 0.0;
    // 16-bit stipple pattern; 0xFFFF is solid.
    uint32_t m_lineStyle = kSolidLineStyle;
    uint32_t m_lineBackColor = 0;
    double m_lineBackAlpha = 0.0;
    // Written by the host, read by the terrain loader without the lock.
    std::atomic<double> m_drawOrder{0.0};
    TilingMethodCode m_textureTilingMethod = TilingPerAxis;
    double m_textureScaleX = 1.0;
    double m_textureScaleY = 1.0;
    double m_textureRotateAngle = 0.0;
    uint8_t m_dimension = 0;
    std::vector<kmt::Vector3D> m_worldRing;
    // (0, latitude, longitude) in radians.
    std::vector<kmt::Vector3D> m_geographicRing;
    std::vector<kmt::Vector3D> m_localRing;
    int m_lineIndexCount = 0;
    int m_vertexCount = 0;
    // The GL-side geometry, empty until the shape is first built for drawing:
    // a loaded project of many shapes does not pay for buffers it never draws.
    struct GeometryBuffers {
        CVertexBuffer lineIndices{CVertexBuffer::INDEX};
        CVertexBuffer vertices{CVertexBuffer::VERTEX};
        CVertexBuffer normals{CVertexBuffer::NORMAL};
        GeometryBuffers() { vertices.SetType(CVertexBuffer::VERTEX, 3); }
    };
    // Object locked: the geometry buffers, made on first use.
    GeometryBuffers &Buffers();
    std::unique_ptr<GeometryBuffers> m_buffers;
    std::unique_ptr<WideLineStrip> m_wideBorder;
    // The ribbon of a shape assigned one without a ribbon, or reset: kept
    // (its style texture may only go on a render thread, at Release) and
    // taken back when the shape gets a ribbon again.
    std::unique_ptr<WideLineStrip> m_retiredBorder;
    std::wstring m_textureFileName;
    CFileTexture m_texture;
    double m_overlayTexturePreRotation = 0.0;
    kmt::Matrix4F m_textureFrame;
    float m_textureRange[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    kmt::Matrix4D m_rsMatrix;
    // Height of the anchor above the sphere, metres.
    double m_anchorAltitude = 0.0;
    // Circle enclosing the geographic ring: longitude, latitude, radius.
    double m_overlayCenterLongitude = 0.0;
    double m_overlayCenterLatitude = 0.0;
    float m_overlayRadius = 0.0f;
    OverlayVertexData m_overlayData;
    // The fill image as copied for the loader, and what it was copied from
    // (so an unchanged image is not copied again at every rebuild).
    std::shared_ptr<const std::vector<uint8_t>> m_overlayImage;
    const uint8_t *m_overlayImageSource = nullptr;
    std::wstring m_overlayImageFile;

private:
    void SampleAnchorGround(ISceneWindow *window, GroundHeightAccuracyLevel level);

    OverlayWindowSet m_overlayWindows;
    // Copies and assigned shapes sample afresh.
    AnchorGroundByWindow m_anchorGround;
};

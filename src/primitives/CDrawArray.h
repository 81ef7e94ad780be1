#pragma once

#include "core/Export.h"
#include <cstdint>
#include <string>
#include <vector>

#include "core/Matrix4D.h"
#include "core/Vector2D.h"
#include "platform/sync/CriticalSection.h"
#include "primitives/OverlayWindowSet.h"
#include "render/CVertexBuffer.h"
#include "scene/CRenderable.h"
#include "scene/IOverlayDrawable.h"

class ISceneWindow;

// Raw geometry handed over by the host: world points with optional colours
// (words 0xAABBGGRR, one a point) and normals, drawn with one OpenGL
// primitive mode chosen by its style. Clamped to the ground (height style 2)
// it draws nothing in 3D and leaves its lines in the terrain tiles instead.
//
// The host's lists are kept as given (the project file stores them so); the
// render thread builds the local-frame buffers from them at the first cull
// pass after a change, padding short colour and normal lists.
class ORBELUNE_API CDrawArray : public CRenderable, public IOverlayDrawable {
public:
    static constexpr uint8_t kType = 25;
    // Colour of an array without colours: opaque grey.
    static constexpr uint32_t kDefaultFillColor = 0xFF646464u;
    enum Style : int {
        kPoints = 0,
        kLines = 1,
        kLineLoop = 2,
        kLineStrip = 3,
        kTriangles = 4,
        kTriangleStrip = 5,
        kTriangleFan = 6
    };

    CDrawArray();
    // Points in world coordinates; a style outside 0 to 6 becomes triangles.
    CDrawArray(const std::vector<kmt::Vector3D> &points, const std::vector<unsigned int> &colors,
               const std::vector<kmt::Vector3D> &normals, int style, const wchar_t *description);
    ~CDrawArray() override;

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;

    // Stored as given: another value than 0 to 6 draws nothing.
    void SetStyle(int style);
    int GetStyle() const { return m_style; }
    // Leaving the ground or landing on it rebuilds the array.
    void SetHeightStyle(HeightStyleCode style) override;
    // The line colour is what the terrain tiles draw.
    void SetFgColor(uint32_t color) override;
    void SetFgAlpha(double alpha) override;

    // The lists as given (the project file's draw array part).
    const std::vector<kmt::Vector3D> &GetVertexArray() const { return m_points; }
    const std::vector<unsigned int> &GetIndexArray() const { return m_colors; }
    // The normals, three single-precision values a normal.
    const std::vector<float> &GetThirdArray() const { return m_normals; }
    // Appends to the three lists (a project file's array) and flags a rebuild.
    void AppendArrays(const std::vector<kmt::Vector3D> &points,
                      const std::vector<unsigned int> &colors, const std::vector<float> &normals);

    // Leaves the tree: forgets the points and leaves the terrain overlays of
    // every window it joined.
    void Release() override;

    // Render thread, object locked: the bounding sphere of the points, whose
    // centre becomes the position.
    void UpdateFastBS() override;
    // Render thread, object locked: counts, local frame, buffers and, on the
    // ground, the geographic points and the loader's copy.
    virtual void UpdateRenderData();
    void Draw() override;

    // Terrain loader side; both read the copy under its own lock only.
    // Whether the bounding square of the overlay circle touches the tile
    // (no wrap at 180 degrees).
    bool Cull(GeoRect *rect) override;
    // Thin strokes in the line colour for the line styles.
    void OnDrawOverlay(COverlayRender &canvas, COverlayBufferObject &container) override;

    // Registration with a window's terrain overlays (without the object's
    // lock), holding the look it was made for.
    void AddToOverlay(ISceneWindow &window, uint32_t look = 0);
    void RemoveFromOverlay(ISceneWindow &window);
    bool IsInOverlayOf(ISceneWindow &window) { return m_overlayWindows.Holds(window); }
    // A change of the points or colours starts a new look, once for every
    // window; each window's cull pass registers the array again until its
    // overlays hold that look.
    uint32_t NewOverlayLook() { return m_overlayWindows.NewLook(); }
    uint32_t OverlayLook() const { return m_overlayWindows.Look(); }
    bool HasLatestLookIn(ISceneWindow &window) { return m_overlayWindows.HoldsLatestLook(window); }
    // Render thread, object locked: the look the tiles draw, into the copy.
    void RefreshOverlayCopy();

    // The built render data (tests, picks).
    int GetVertexCount() const { return m_vertexCount; }
    int GetColorCount() const { return m_colorCount; }
    int GetNormalCount() const { return m_normalCount; }
    const CVertexBuffer &GetVertexBuffer() const { return m_vertexBuffer; }
    const CVertexBuffer &GetColorBuffer() const { return m_colorBuffer; }
    const CVertexBuffer &GetNormalBuffer() const { return m_normalBuffer; }
    // (height, latitude, longitude) of every point; only on the ground.
    const std::vector<kmt::Vector3D> &GetGeographicPoints() const { return m_geographicPoints; }
    double GetOverlayCenterLongitude() const { return m_overlayCenterLongitude; }
    double GetOverlayCenterLatitude() const { return m_overlayCenterLatitude; }
    float GetOverlayRadius() const { return m_overlayRadius; }
    // East, north and up as the first three columns, OpenGL column order.
    const kmt::Matrix4D &GetLocalFrame() const { return m_localFrame; }

private:
    // What the terrain loader reads: the geographic points as (longitude,
    // latitude), the circle and the look, under the copy's own lock.
    struct OverlayCopy {
        std::vector<kmt::Vector2D> points;
        double centerLongitude = 0.0;
        double centerLatitude = 0.0;
        double radius = 0.0;
        bool clamped = false;
        int style = kTriangles;
        uint32_t lineColor = 0;
        std::string ownerId;
        double minVisibilityDistance = 0.0;
        double maxVisibilityDistance = 0.0;
        mutable platform::CriticalSection lock;
    };
    void FillBuffersFromLists();

    int32_t m_vertexCount = 0;
    int32_t m_colorCount = 0;
    int32_t m_normalCount = 0;
    std::vector<kmt::Vector3D> m_points;
    std::vector<unsigned int> m_colors;
    std::vector<float> m_normals;
    CVertexBuffer m_vertexBuffer{CVertexBuffer::VERTEX};
    CVertexBuffer m_colorBuffer{CVertexBuffer::COLOR};
    CVertexBuffer m_normalBuffer{CVertexBuffer::NORMAL};
    int32_t m_style = kTriangles;
    std::vector<kmt::Vector3D> m_geographicPoints;
    double m_overlayCenterLongitude = 0.0;
    double m_overlayCenterLatitude = 0.0;
    float m_overlayRadius = 0.0f;
    kmt::Matrix4D m_localFrame;
    OverlayCopy m_overlay;
    OverlayWindowSet m_overlayWindows;
};

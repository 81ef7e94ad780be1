#include "primitives/CBuilding.h"

#include <GL/glew.h>

#include <algorithm>
#include <cassert>
#include <cmath>

#include "core/BoundingSphere.h"
#include "primitives/BuildingDOMRequestData.h"
#include "render/RequestQueues.h"
#include "scene/NodeVisitor.h"
#include "scene/ResPacker.h"
#include "scene/SceneWindow.h"

using kmt::Vector3D;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Triangles thinner than this (doubled area, square metres) give no inset.
constexpr double kMinimumDoubledArea = 1e-8;
// A lone triangle's inscribed circle would pinch its top to a point.
constexpr double kSingleTriangleInset = 0.3;
constexpr double kFallbackInset = 1.0;
constexpr unsigned long kLineColour = 0x00FF00;
constexpr unsigned long kFillColour = 0x646464;

Vector3D UnitOrZero(const Vector3D &v) {
    const double length = v.Length();
    return length > 0.0 ? v / length : v;
}

// Writes a point at a cursor into a list sized beforehand, and moves on.
void Put(float *&to, const Vector3D &p) {
    to[0] = float(p.x);
    to[1] = float(p.y);
    to[2] = float(p.z);
    to += 3;
}

// The list a buffer held, emptied: rebuilds refill its storage.
std::vector<float> TakeStorage(CVertexBuffer &buffer) {
    std::vector<float> floats;
    buffer.LoadData(floats);
    floats.clear();
    return floats;
}

void PutTimes(float *&to, const Vector3D &p, int times) {
    for (int i = 0; i < times; ++i)
        Put(to, p);
}

// A point as it is stored, converted once for every vertex it is written to.
struct StoredPoint {
    float x, y, z;
};

// Converted straight from the caller's point: a copy made on the stack
// first would be read back across the halves it was written in, which
// stalls the processor at every side.
StoredPoint Stored(const Vector3D &p) {
    return {float(p.x), float(p.y), float(p.z)};
}

// The point p + (0, 0, lift), with the sum's rounding (and signs of zero).
StoredPoint StoredLifted(const Vector3D &p, double lift) {
    return {float(p.x + 0.0), float(p.y + 0.0), float(p.z + lift)};
}

void Put(float *&to, const StoredPoint &p) {
    to[0] = p.x;
    to[1] = p.y;
    to[2] = p.z;
    to += 3;
}

void Colour(uint32_t colour) {
    glColor4ub(GLubyte(colour), GLubyte(colour >> 8), GLubyte(colour >> 16), 255);
}

// The texture coordinates drawn from a face's unit square.
const float kUnitSide[12] = {0, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0};


} // namespace

long CBuilding::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CBuilding &node) {
    return apply(static_cast<C3DPolygon &>(node));
}

// Faces.

CBuilding::CBuildingFace::CBuildingFace(const CBuildingFace &other)
    : m_fillType(other.m_fillType), m_color(other.m_color), m_textureFile(other.m_textureFile),
      m_tilingMethod(other.m_tilingMethod), m_scaleX(other.m_scaleX), m_scaleY(other.m_scaleY),
      m_width(other.m_width) {
    if (other.m_texture) {
        m_texture = std::make_unique<CFileTexture>();
        m_texture->SetFileName(other.m_texture->GetFileName());
    }
}

CBuilding::CBuildingFace &CBuilding::CBuildingFace::operator=(const CBuildingFace &other) {
    if (this != &other) {
        CBuildingFace copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CBuilding::CBuildingFace &CBuilding::CBuildingFace::operator=(CBuildingFace &&other) noexcept {
    if (this != &other) {
        DropTexture();
        m_fillType = other.m_fillType;
        m_color = other.m_color;
        m_textureFile = std::move(other.m_textureFile);
        m_tilingMethod = other.m_tilingMethod;
        m_scaleX = other.m_scaleX;
        m_scaleY = other.m_scaleY;
        m_width = other.m_width;
        m_texture = std::move(other.m_texture);
    }
    return *this;
}

CBuilding::CBuildingFace::~CBuildingFace() {
    DropTexture();
}

void CBuilding::CBuildingFace::DropTexture() {
    if (m_texture) {
        m_texture->Release();
        m_texture.reset();
    }
}

long CBuilding::CBuildingFace::SetTexture(const std::wstring &file) {
    m_fillType = FillTexture;
    m_textureFile = file;
    ResPacker &packer = ResPacker::instance();
    const ResPacker::Location where = file.empty() ? ResPacker::Location{} : packer.Locate(file);
    if (where.resolved.empty()) {
        DropTexture();
        return SceneResult::kResourceNotFound;
    }
    if (!m_texture)
        m_texture = std::make_unique<CFileTexture>();
    m_texture->SetFileName(where.located);
    return SceneResult::kOk;
}

// Construction.

CBuilding::CBuilding() : CBuilding(0.0, HeightAbsolute, nullptr) {}

CBuilding::CBuilding(double height, HeightStyleCode style, const wchar_t *description)
    : C3DPolygon(height, kLineColour, 1.0, kFillColour, style, description) {
    SetFgAlpha(0.0);
    SetBgAlpha(1.0);
    m_domTexture.Create(false);
}

CBuilding::CBuilding(const CBuilding &other, const CopySource &source)
    : C3DPolygon(other, source), m_buildingStyle(other.m_buildingStyle),
      m_roofFillType(other.m_roofFillType), m_roofTexture(other.m_roofTexture),
      m_roofTilingMethod(other.m_roofTilingMethod), m_roofScaleX(other.m_roofScaleX),
      m_roofScaleY(other.m_roofScaleY), m_roofRotateAngle(other.m_roofRotateAngle),
      m_roofStyle(other.m_roofStyle), m_rooftopDeltaHeight(other.m_rooftopDeltaHeight),
      m_rooftopOutline(other.m_rooftopOutline), m_sideFaces(other.m_sideFaces),
      m_terrainTextureOffsetX(other.m_terrainTextureOffsetX),
      m_terrainTextureOffsetY(other.m_terrainTextureOffsetY),
      m_domShiftLongitude(other.m_domShiftLongitude),
      m_domShiftLatitude(other.m_domShiftLatitude), m_domBounds(other.m_domBounds) {
    // The copy asks for its own terrain image patch.
    m_domTexture.Create(false);
}

void CBuilding::AssignShape(const CBuilding &other) {
    C3DPolygon::AssignShape(other);
    m_buildingStyle = other.m_buildingStyle;
    m_roofFillType = other.m_roofFillType;
    m_roofTexture = other.m_roofTexture;
    m_roofTilingMethod = other.m_roofTilingMethod;
    m_roofScaleX = other.m_roofScaleX;
    m_roofScaleY = other.m_roofScaleY;
    m_roofRotateAngle = other.m_roofRotateAngle;
    m_roofStyle = other.m_roofStyle;
    m_rooftopDeltaHeight = other.m_rooftopDeltaHeight;
    m_rooftopOutline = other.m_rooftopOutline;
    // Each face copy loads a texture of its own.
    m_sideFaces = other.m_sideFaces;
    m_terrainTextureOffsetX = other.m_terrainTextureOffsetX;
    m_terrainTextureOffsetY = other.m_terrainTextureOffsetY;
    m_domShiftLongitude = other.m_domShiftLongitude;
    m_domShiftLatitude = other.m_domShiftLatitude;
    m_domBounds = other.m_domBounds;
    // The patch under the new footprint is asked for again, and drawing
    // chooses its shortcut afresh.
    m_domRequested = false;
    m_drawShortcut = 0;
}

CBuilding::~CBuilding() {
    m_domTexture.Release();
}

void CBuilding::Release() {
    C3DPolygon::Release();
    ScopedLock lock(*this);
    m_domTexture.Release();
}

long CBuilding::SetTextureFileName(const std::wstring &path) {
    ScopedLock lock(*this);
    m_textureFileName = path;
    return SceneResult::kOk;
}

// Vertices and faces stay paired by index.

bool CBuilding::AddVertex(double x, double y, double z, uint32_t flags) {
    ScopedLock lock(*this);
    const bool accepted = C3DPolygon::AddVertex(x, y, z, flags);
    if (accepted)
        m_sideFaces.emplace_back();
    return accepted;
}

bool CBuilding::DeleteVertex(const int &index) {
    ScopedLock lock(*this);
    const int n = GetNumofVertices();
    if (!C3DPolygon::DeleteVertex(index))
        return false;
    // Indices n .. 2n - 1 name the top copies of the same vertices.
    const size_t side = size_t(index % n);
    if (side < m_sideFaces.size())
        m_sideFaces.erase(m_sideFaces.begin() + long(side));
    return true;
}

void CBuilding::DeleteAllVertex() {
    ScopedLock lock(*this);
    C3DPolygon::DeleteAllVertex();
    m_sideFaces.clear();
}

void CBuilding::SetVertices(std::vector<Vector3D> &vertices) {
    ScopedLock lock(*this);
    m_sideFaces.clear();
    m_fillReady = false;
    C3DPolygon::SetVertices(vertices);
}

void CBuilding::StoreWorldVertices(const std::vector<Vector3D> &world) {
    C3DPolygon::StoreWorldVertices(world);
    m_fillReady = false;
    m_sideFaces.resize(m_stored.size());
}

CBuilding::CBuildingFace &CBuilding::GetSideFace(int side) {
    ScopedLock lock(*this);
    return m_sideFaces[size_t(side)];
}

// Roof.

void CBuilding::SetRoofFillType(FaceFillTypeCode type) {
    ScopedLock lock(*this);
    if (type == FaceFillTypeCode(-1))
        return;
    // The roof's texture frame is kept only while the roof shows its texture.
    if (type == FillTexture && m_roofFillType != FillTexture)
        m_flags |= LocationFlags::kShapeBit;
    m_roofFillType = type;
    if (type == FillDOM)
        m_domRequested = false;
    m_drawShortcut = 0;
}

long CBuilding::SetRoofTexture(const std::wstring &file) {
    ScopedLock lock(*this);
    if (m_roofFillType != FillTexture)
        m_flags |= LocationFlags::kShapeBit;
    m_roofFillType = FillTexture;
    m_drawShortcut = 0;
    ResPacker &packer = ResPacker::instance();
    const ResPacker::Location where = file.empty() ? ResPacker::Location{} : packer.Locate(file);
    if (where.resolved.empty()) {
        m_texture.Release();
        m_roofTexture = file;
        return SceneResult::kResourceNotFound;
    }
    m_texture.SetFileName(where.located);
    if (m_roofTexture.empty())
        m_flags |= LocationFlags::kShapeBit;
    m_roofTexture = where.resolved;
    return SceneResult::kOk;
}

void CBuilding::SetRoofStyle(RoofStyleCode style) {
    ScopedLock lock(*this);
    m_roofStyle = style;
    m_flags |= LocationFlags::kRenderDataDirty;
}

void CBuilding::SetRooftopDeltaHeight(double height) {
    ScopedLock lock(*this);
    m_rooftopDeltaHeight = height;
    if (m_roofStyle == RoofHipped)
        m_flags |= LocationFlags::kRenderDataDirty;
}

void CBuilding::SetRoofRotateAngle(double degrees) {
    ScopedLock lock(*this);
    m_roofRotateAngle = degrees;
    m_flags |= LocationFlags::kShapeBit;
}

// Sides by index.

long CBuilding::GetSideFillType(int side, FaceFillTypeCode &type) {
    ScopedLock lock(*this);
    if (!ValidSide(side))
        return SceneResult::kFail;
    type = m_sideFaces[size_t(side)].m_fillType;
    return SceneResult::kOk;
}

long CBuilding::SetSideFillType(int side, FaceFillTypeCode type, long) {
    ScopedLock lock(*this);
    if (!ValidSide(side))
        return SceneResult::kFail;
    m_sideFaces[size_t(side)].m_fillType = type;
    if (GetFaceUseDOM() || m_roofFillType == FillDOM)
        m_domRequested = false;
    m_flags |= LocationFlags::kShapeBit;
    m_drawShortcut = 0;
    return SceneResult::kOk;
}

long CBuilding::GetSideColor(int side, unsigned long &color) {
    ScopedLock lock(*this);
    if (!ValidSide(side))
        return SceneResult::kFail;
    color = m_sideFaces[size_t(side)].m_color & 0xFFFFFFu;
    return SceneResult::kOk;
}

long CBuilding::SetSideColor(int side, unsigned long color, long) {
    ScopedLock lock(*this);
    if (!ValidSide(side))
        return SceneResult::kFail;
    m_sideFaces[size_t(side)].m_color = uint32_t(color);
    return SceneResult::kOk;
}

long CBuilding::GetSideTexture(int side, std::wstring &file, TilingMethodCode &tiling,
                               double &scaleX, double &scaleY) {
    ScopedLock lock(*this);
    if (!ValidSide(side))
        return SceneResult::kFail;
    const CBuildingFace &face = m_sideFaces[size_t(side)];
    file = face.m_textureFile;
    tiling = face.m_tilingMethod;
    scaleX = face.m_scaleX;
    scaleY = face.m_scaleY;
    return SceneResult::kOk;
}

long CBuilding::SetSideTexture(int side, const std::wstring &file, TilingMethodCode tiling,
                               double scaleX, double scaleY, long) {
    ScopedLock lock(*this);
    if (tiling == TilingMethodCode(-1) || !ValidSide(side))
        return SceneResult::kFail;
    CBuildingFace &face = m_sideFaces[size_t(side)];
    face.m_tilingMethod = tiling;
    face.m_scaleX = scaleX;
    face.m_scaleY = scaleY;
    return SetNSideTexture(side, file);
}

long CBuilding::SetNSideTexture(int side, const std::wstring &file) {
    ScopedLock lock(*this);
    const long result = m_sideFaces[size_t(side)].SetTexture(file);
    m_flags |= LocationFlags::kShapeBit;
    m_drawShortcut = 0;
    return result;
}

// Sides together.

FaceFillTypeCode CBuilding::GetSideFillType() {
    ScopedLock lock(*this);
    size_t colours = 0, images = 0;
    for (const CBuildingFace &face : m_sideFaces) {
        colours += face.m_fillType == FillColor;
        images += face.m_fillType == FillTexture;
    }
    if (colours == m_sideFaces.size())
        return FillColor;
    if (images == m_sideFaces.size())
        return FillTexture;
    if (colours == 0 && images == 0)
        return FillDOM;
    return FaceFillTypeCode(-1);
}

void CBuilding::SetSideFillType(FaceFillTypeCode type) {
    ScopedLock lock(*this);
    for (CBuildingFace &face : m_sideFaces)
        face.m_fillType = type;
    if (GetFaceUseDOM() || m_roofFillType == FillDOM)
        m_flags |= LocationFlags::kRenderDataDirty;
    m_flags |= LocationFlags::kShapeBit;
    m_drawShortcut = 0;
}

std::wstring CBuilding::GetSideTexture() {
    ScopedLock lock(*this);
    return m_sideFaces.empty() ? std::wstring() : m_sideFaces[0].m_textureFile;
}

void CBuilding::SetSideTexture(const std::wstring &file) {
    ScopedLock lock(*this);
    for (CBuildingFace &face : m_sideFaces) {
        if (m_buildingStyle != BuildingDOM)
            face.SetTexture(file);
        else
            face.m_textureFile = file;
    }
    m_flags |= LocationFlags::kShapeBit;
    m_drawShortcut = 0;
}

double CBuilding::GetSideScaleX() {
    ScopedLock lock(*this);
    if (m_sideFaces.empty())
        return 1.0;
    double sum = 0.0;
    for (const CBuildingFace &face : m_sideFaces)
        sum += face.m_scaleX;
    return sum / double(m_sideFaces.size());
}

double CBuilding::GetSideScaleY() {
    ScopedLock lock(*this);
    if (m_sideFaces.empty())
        return 1.0;
    double sum = 0.0;
    for (const CBuildingFace &face : m_sideFaces)
        sum += face.m_scaleY;
    return sum / double(m_sideFaces.size());
}

void CBuilding::SetSideScaleX(double scale) {
    ScopedLock lock(*this);
    for (CBuildingFace &face : m_sideFaces)
        face.m_scaleX = scale;
}

void CBuilding::SetSideScaleY(double scale) {
    ScopedLock lock(*this);
    for (CBuildingFace &face : m_sideFaces)
        face.m_scaleY = scale;
}

TilingMethodCode CBuilding::GetSideTilingMethod() {
    ScopedLock lock(*this);
    size_t zeros = 0;
    for (const CBuildingFace &face : m_sideFaces)
        zeros += face.m_tilingMethod == TilingPerAxis;
    if (zeros == m_sideFaces.size())
        return TilingPerAxis;
    return zeros == 0 ? TilingMetresPerTile : TilingMethodCode(-1);
}

void CBuilding::SetSideTilingMethod(TilingMethodCode method) {
    ScopedLock lock(*this);
    if (method == TilingMethodCode(-1))
        return;
    for (CBuildingFace &face : m_sideFaces)
        face.m_tilingMethod = method;
}

TilingMethodCode CBuilding::GetTilingMethod() {
    ScopedLock lock(*this);
    size_t zeros = m_roofTilingMethod == TilingPerAxis;
    for (const CBuildingFace &face : m_sideFaces)
        zeros += face.m_tilingMethod == TilingPerAxis;
    if (zeros == m_sideFaces.size() + 1)
        return TilingPerAxis;
    return zeros == 0 ? TilingMetresPerTile : TilingMethodCode(-1);
}

void CBuilding::SetTilingMethod(TilingMethodCode method) {
    ScopedLock lock(*this);
    if (method == TilingMethodCode(-1))
        return;
    m_roofTilingMethod = method;
    for (CBuildingFace &face : m_sideFaces)
        face.m_tilingMethod = method;
}

long CBuilding::GetTerrainTextureOffset(double &x, double &y) {
    ScopedLock lock(*this);
    x = m_terrainTextureOffsetX;
    y = m_terrainTextureOffsetY;
    return SceneResult::kOk;
}

long CBuilding::SetTerrainTextureOffset(double x, double y) {
    ScopedLock lock(*this);
    m_terrainTextureOffsetX = x;
    m_terrainTextureOffsetY = y;
    m_flags |= LocationFlags::kRenderDataDirty;
    m_drawShortcut = 0;
    return SceneResult::kOk;
}

bool CBuilding::GetFaceUseDOM() const {
    if (m_terrainTextureOffsetX == 0.0 && m_terrainTextureOffsetY == 0.0)
        return false;
    return std::any_of(m_sideFaces.begin(), m_sideFaces.end(),
                       [](const CBuildingFace &face) { return face.m_fillType == FillDOM; });
}

void CBuilding::SetDOMBounds(const DOMBounds &bounds) {
    ScopedLock lock(*this);
    m_domBounds = bounds;
    // The coordinates address the new rectangle.
    m_flags |= LocationFlags::kShapeBit;
}

void CBuilding::FindMinBoundingDOM() {
    if (m_domRequested || !SceneWindows::Current())
        return;
    // The queue keeps it only when nearer than what this pass offered so far.
    ItemRequestQueue.Push(GetSortDistance(), new BuildingDOMRequestData(this));
}

// Geometry.

void CBuilding::ComputeDOMShift() {
    m_domShiftLongitude = m_domShiftLatitude = 0.0;
    if (!GetFaceUseDOM())
        return;
    // The offset is east and north in the footprint's ground plane, which
    // the local frame's first two axes span while yaw, pitch and roll are 0.
    Vector3D shifted = m_position + FrameAxis(0) * m_terrainTextureOffsetX +
                       FrameAxis(1) * m_terrainTextureOffsetY;
    WorldToGeodetic(shifted);
    m_domShiftLongitude = shifted.z - m_overlayCenterLongitude;
    m_domShiftLongitude -= std::round(m_domShiftLongitude / (2.0 * kPi)) * 2.0 * kPi;
    m_domShiftLatitude = shifted.y - m_overlayCenterLatitude;
    BoundingSphere sphere;
    for (const Vector3D &g : m_geographicRing) {
        sphere.ExpandBy(g);
        sphere.ExpandBy(Vector3D(0.0, g.y + m_domShiftLatitude, g.z + m_domShiftLongitude));
    }
    const double grown = std::fabs(sphere.radius - double(m_overlayRadius));
    if (grown > 0.0) {
        // The terrain image must now cover the shifted footprint too.
        m_domRequested = false;
        m_overlayRadius += float(2.0 * grown);
    } else {
        m_domShiftLongitude = m_domShiftLatitude = 0.0;
    }
}

void CBuilding::BuildWalls(const std::vector<Vector3D> &bottom, double height, float *&vertices,
                           float *&normals) {
    const size_t n = bottom.size();
    // Every corner is the first end of one side: the walls' box is spanned
    // by the first ends at the ground and at the top.
    CBoundingBox &box = m_boundingBox;
    const auto grow = [](float v, float &low, float &high) {
        if (v < low)
            low = v;
        if (v > high)
            high = v;
    };
    const size_t faces = std::min(n, m_sideFaces.size());
    for (size_t i = 0, u = FirstSideEnd(), y; i < n; ++i, u = y) {
        y = NextSideEnd(u);
        const StoredPoint bu = Stored(bottom[u]), by = Stored(bottom[y]),
                          tu = StoredLifted(bottom[u], height),
                          ty = StoredLifted(bottom[y], height);
        for (const StoredPoint &p : {bu, by, ty, bu, ty, tu})
            Put(vertices, p);
        PutTimes(normals, SideOutward(u, y), 6);
        for (const StoredPoint *p : {&bu, &tu}) {
            grow(p->x, box.minX, box.maxX);
            grow(p->y, box.minY, box.maxY);
            grow(p->z, box.minZ, box.maxZ);
        }
        if (i < faces)
            m_sideFaces[i].m_width = m_edgeLengths[m_ringCounterClockwise ? u : y];
    }
}

Vector3D CBuilding::SideOutward(size_t u, size_t y) const {
    // The side from u to y runs along its footprint edge, forwards in a
    // counter-clockwise ring and backwards in a clockwise one; outwards is
    // that direction turned a quarter clockwise.
    if (m_ringCounterClockwise) {
        const Vector3D &along = m_edgeDirections[u];
        return Vector3D(along.y, -along.x, 0.0);
    }
    const Vector3D &along = m_edgeDirections[y];
    return Vector3D(-along.y, along.x, 0.0);
}

void CBuilding::MeasureEdges(const std::vector<Vector3D> &bottom) {
    const size_t n = bottom.size();
    m_edgeDirections.resize(n);
    m_edgeLengths.resize(n);
    for (size_t k = 0; k < n; ++k) {
        const Vector3D d = bottom[k + 1 == n ? 0 : k + 1] - bottom[k];
        const double length = d.Length();
        m_edgeLengths[k] = length;
        m_edgeDirections[k] = length > 0.0 ? d / length : d;
    }
}

namespace {

// The step from a corner to the point `inset` from both of its edges, on
// the bisector of the corner swept counter-clockwise from d2 to d1 (unit
// directions in the ground plane, away from the corner). The step is
// (d1 + d2) / sin(sweep) times the inset: the unit bisector over the sine
// of half the sweep, without the angle, the square roots and the cosine's
// cancellation at sharp corners. The cross product's sign turns the step
// round beyond half a turn.
Vector3D CornerInset(const Vector3D &d1, const Vector3D &d2, double inset) {
    if (d1.LengthSquared() == 0.0 || d2.LengthSquared() == 0.0) {
        // A repeated point: the sweep is a right angle, from d2.
        return UnitOrZero(Vector3D(d2.x - d2.y, d2.y + d2.x, 0.0)) * (inset / std::sqrt(0.5));
    }
    const Vector3D sum = d1 + d2;
    if (sum.LengthSquared() > 1e-24) {
        const double turn = (d2 ^ d1).z;
        // No sweep at all (an edge folded back onto the next): no step.
        return turn != 0.0 ? sum * (inset / turn) : Vector3D();
    }
    // A straight corner: a quarter turn from d2.
    const double cosine = std::clamp(d1.Dot(d2), -1.0, 1.0);
    const double sine = std::sqrt(std::max(0.0, 0.5 * (1.0 - cosine)));
    return sine > 0.0 ? Vector3D(-d2.y, d2.x, 0.0) * (inset / sine) : Vector3D();
}

// Geodetic coordinates (0, latitude, longitude) of points given in an
// anchor's unturned local frame (east, north, up; the anchor at the origin):
// the anchor's own once, then each point's small turns from it. Near the
// anchor this is more exact than converting the world point, whose
// coordinates round to a nanometre at the globe's size; far from it (or
// near a pole) the world point is converted. Longitudes run on from the
// anchor's, taken within half a turn of `centreLongitude`.
class NearAnchorGeodetic {
public:
    NearAnchorGeodetic(const Vector3D &anchor, const Vector3D &east, const Vector3D &north,
                       const Vector3D &up, double centreLongitude)
        : m_anchor(anchor), m_east(east), m_north(north), m_up(up),
          m_radius(anchor.Length()), m_axial(std::sqrt(anchor.x * anchor.x + anchor.y * anchor.y)),
          m_latitude(std::atan2(anchor.z, m_axial)), m_longitude(std::atan2(anchor.y, anchor.x)),
          m_sine(m_radius > 0.0 ? anchor.z / m_radius : 0.0),
          m_cosine(m_radius > 0.0 ? m_axial / m_radius : 1.0) {
        m_longitude -= std::round((m_longitude - centreLongitude) / (2.0 * kPi)) * 2.0 * kPi;
    }

    Vector3D operator()(const Vector3D &local) const {
        // In the anchor's meridian plane: the point's distance from the
        // globe's centre along the anchor's vertical, and from the axis.
        const double along = m_radius + local.z;
        const double outward = along * m_cosine - local.y * m_sine;
        if (outward > 0.0) {
            const double eastTurn = local.x / outward;
            // The east step moves the point off the axis by `bulge` more.
            const double axial = std::sqrt(local.x * local.x + outward * outward);
            const double bulge = local.x * local.x / (axial + outward);
            const double northTurn = (local.y - bulge * m_sine) / (along + bulge * m_cosine);
            if (std::fabs(eastTurn) < kSmallTurn && std::fabs(northTurn) < kSmallTurn)
                return Vector3D(0.0, m_latitude + SmallArcTangent(northTurn),
                                m_longitude + SmallArcTangent(eastTurn));
        }
        Vector3D p = m_anchor + m_east * local.x + m_north * local.y + m_up * local.z;
        CRenderablePrimitive::WorldToGeodetic(p);
        p.z -= std::round((p.z - m_longitude) / (2.0 * kPi)) * 2.0 * kPi;
        return Vector3D(0.0, p.y, p.z);
    }

private:
    // Below this tangent (640 m at the globe's radius) the arc tangent's
    // series stops at its second term with a relative error under 2e-17.
    static constexpr double kSmallTurn = 1e-4;
    static double SmallArcTangent(double t) { return t - t * (t * t) / 3.0; }

    Vector3D m_anchor, m_east, m_north, m_up;
    // Distances from the globe's centre and from its axis; the latitude's
    // sine and cosine from them.
    double m_radius, m_axial, m_latitude, m_longitude, m_sine, m_cosine;
};

} // namespace

double CBuilding::HipInset() const {
    double inset = -1.0;
    const size_t count = m_triangles.size() / 3, n = m_localRing.size();
    // A triangle's side along the footprint has the edge's measured length;
    // a diagonal is measured here (footprints are far from overflowing a
    // square: no hypot).
    const auto plan = [this, n](size_t i, size_t j) {
        if (j == (i + 1 == n ? 0 : i + 1))
            return m_edgeLengths[i];
        if (i == (j + 1 == n ? 0 : j + 1))
            return m_edgeLengths[j];
        const Vector3D &p = m_localRing[i], &q = m_localRing[j];
        const double dx = p.x - q.x, dy = p.y - q.y;
        return std::sqrt(dx * dx + dy * dy);
    };
    for (size_t t = count; t-- > 0;) {
        const size_t ia = size_t(m_triangles[3 * t + 2]), ib = size_t(m_triangles[3 * t + 1]),
                     ic = size_t(m_triangles[3 * t]);
        const Vector3D &a = m_localRing[ia], &b = m_localRing[ib], &c = m_localRing[ic];
        const double doubledArea =
            std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
        if (doubledArea < kMinimumDoubledArea)
            continue;
        const double radius = doubledArea / (plan(ia, ib) + plan(ib, ic) + plan(ic, ia));
        inset = inset < 0.0 ? radius : std::min(inset, radius);
    }
    if (inset < 0.0)
        return kFallbackInset;
    return count == 1 ? inset * kSingleTriangleInset : inset;
}

void CBuilding::BuildHippedRoof(const std::vector<Vector3D> &bottom, double height,
                                float *&vertices, float *&normals) {
    const size_t n = bottom.size();
    const double inset = HipInset();
    std::vector<Vector3D> &ridge = m_ridge;
    ridge.resize(n);
    m_rooftopOutline.clear();
    m_rooftopOutline.reserve(n);
    const Vector3D axisX = FrameAxis(0), axisY = FrameAxis(1), axisZ = FrameAxis(2);
    // Seen from its other end an edge's direction is the exact negation
    // (the difference and the division by the same length are).
    const std::vector<Vector3D> &edges = m_edgeDirections;
    for (size_t j = 0; j < n; ++j) {
        // Towards the next and from the previous corner, in the ring's order.
        const Vector3D &ahead = edges[j], &behind = edges[j == 0 ? n - 1 : j - 1];
        const Vector3D d1 = m_ringCounterClockwise ? -behind : ahead;
        const Vector3D d2 = m_ringCounterClockwise ? ahead : -behind;
        ridge[j] = bottom[j] + CornerInset(d1, d2, inset);
        ridge[j].z = height + m_rooftopDeltaHeight;
        m_rooftopOutline.push_back(m_position + axisX * ridge[j].x + axisY * ridge[j].y +
                                   axisZ * ridge[j].z);
    }
    // The ridge's terrain-image coordinates follow the geometry: kept for
    // every texture update until the next rebuild.
    const NearAnchorGeodetic geodetic(m_position, axisX, axisY, axisZ, m_overlayCenterLongitude);
    m_ridgeGeographic.resize(n);
    for (size_t j = 0; j < n; ++j)
        m_ridgeGeographic[j] = geodetic(ridge[j]);
    // Every ridge point lies `inset` in from both edges of its corner: each
    // slope rises by the roof's delta over the inset, so its normal is the
    // side's outward normal tilted up by that one slope.
    const double delta = m_rooftopDeltaHeight;
    const double slope = std::sqrt(inset * inset + delta * delta);
    const double outwards = delta / slope, upwards = inset / slope;
    for (size_t i = 0, u = FirstSideEnd(), y; i < n; ++i, u = y) {
        y = NextSideEnd(u);
        const StoredPoint tu = StoredLifted(bottom[u], height),
                          ty = StoredLifted(bottom[y], height), ru = Stored(ridge[u]),
                          ry = Stored(ridge[y]);
        for (const StoredPoint &p : {tu, ty, ry, tu, ry, ru})
            Put(vertices, p);
        const Vector3D outward = SideOutward(u, y);
        PutTimes(normals, Vector3D(outward.x * outwards, outward.y * outwards, upwards), 6);
    }
    for (auto k = m_triangles.rbegin(); k != m_triangles.rend(); ++k) {
        Put(vertices, ridge[size_t(*k)]);
        Put(normals, Vector3D(0.0, 0.0, 1.0));
    }
}

void CBuilding::UpdateRenderData() {
    ScopedLock lock(*this);
    m_height = std::clamp(m_height, kMinimumHeight, kMaximumHeight);
    m_vertexCount = 0;
    std::vector<float> vertices = TakeStorage(Buffers().vertices);
    std::vector<float> normals = TakeStorage(Buffers().normals);
    m_worldRing.clear();
    if (m_stored.size() < 2) {
        Buffers().vertices.LoadData(vertices);
        Buffers().normals.LoadData(normals);
        return;
    }
    m_spline = false;
    m_yaw = m_pitch = m_roll = 0.0;
    UpdateOverlayVertex();
    for (Vector3D &p : m_localRing)
        p.z = 0.0;
    const std::vector<Vector3D> &bottom = m_localRing;
    const double height = m_height;

    ComputeDOMShift();
    if (m_domRequested && m_roofFillType == FillDOM)
        m_domRequested = false;

    TriPoly();
    m_boundingBox.MakeInvalid();
    m_hipped = false;
    if (m_fillReady) {
        const size_t n = bottom.size(), k = m_triangles.size();
        m_hipped = m_roofStyle == RoofHipped && m_rooftopDeltaHeight != 0.0;
        const size_t floats = 18 * n + 3 * (m_hipped ? 6 * n + k : k);
        // Sized once and written in place: walls 6 vertices a side, a hipped
        // roof 6 a side and the top's triangles, a flat roof the triangles.
        vertices.resize(floats);
        normals.resize(floats);
        float *vertex = vertices.data(), *normal = normals.data();
        MeasureEdges(bottom);
        BuildWalls(bottom, height, vertex, normal);
        if (m_hipped) {
            const double delta = m_rooftopDeltaHeight;
            if (delta > 0.0)
                m_bsRadius += float(delta);
            else if (-delta > height)
                m_bsRadius -= float(delta + height);
            BuildHippedRoof(bottom, height, vertex, normal);
        } else {
            for (auto t = m_triangles.rbegin(); t != m_triangles.rend(); ++t) {
                Put(vertex, bottom[size_t(*t)] + Vector3D(0.0, 0.0, height));
                Put(normal, Vector3D(0.0, 0.0, 1.0));
            }
        }
        assert(vertex == vertices.data() + floats && normal == normals.data() + floats);
    }
    m_vertexCount = int(vertices.size() / 3);
    Buffers().vertices.LoadData(vertices);
    Buffers().vertices.SetNeedUpload(true);
    Buffers().normals.LoadData(normals);
    Buffers().normals.SetNeedUpload(true);
    m_flags &= ~LocationFlags::kRenderDataDirty;
    if (m_domRequested && (m_roofFillType != FillColor || GetSideFillType() != FillColor))
        m_flags |= LocationFlags::kShapeBit;
    // The texture coordinates follow every new vertex layout.
    m_flags |= LocationFlags::kShapeBit;
}

kmt::Vector2D CBuilding::DOMCoordinate(const Vector3D &g, bool shifted) const {
    const double width = m_domBounds.east - m_domBounds.west;
    const double height = m_domBounds.north - m_domBounds.south;
    const double longitude = g.z + (shifted ? m_domShiftLongitude : 0.0);
    const double latitude = g.y + (shifted ? m_domShiftLatitude : 0.0);
    return kmt::Vector2D(width != 0.0 ? (longitude - m_domBounds.west) / width : 0.0,
                         height != 0.0 ? 1.0 - (latitude - m_domBounds.south) / height : 0.0);
}

void CBuilding::UpdateTexcoord() {
    ScopedLock lock(*this);
    if (m_roofFillType == FillTexture) {
        // Only a roof showing its own texture is drawn through the texture
        // frame and range; the setters that turn the roof to its texture
        // ask for them again.
        const double rotate = m_textureRotateAngle;
        m_textureRotateAngle = m_roofRotateAngle;
        C3DPolygon::UpdateTexcoord();
        m_textureRotateAngle = rotate;
    }
    std::vector<float> uv = TakeStorage(m_texCoords);
    const size_t n = m_localRing.size();
    const size_t pairs = size_t(m_vertexCount);
    float *cursor = nullptr;
    const auto put = [&cursor](const kmt::Vector2D &c) {
        cursor[0] = float(c.x);
        cursor[1] = float(c.y);
        cursor += 2;
    };
    if (m_vertexCount > 0 && m_geographicRing.size() >= n) {
        // Terrain-image coordinates only where a side or the roof shows the image.
        const bool roofImage = m_buildingStyle == BuildingDOM || m_roofFillType == FillDOM;
        const bool anyImage =
            roofImage ||
            std::any_of(m_sideFaces.begin(), m_sideFaces.end(),
                        [](const CBuildingFace &face) { return face.m_fillType == FillDOM; });
        const bool hippedImage = roofImage && m_hipped && m_ridgeGeographic.size() == n;
        // Written at a cursor: a pair for each side vertex, then for the
        // roof's if it shows the image, zeros after (the list is cut or
        // padded to a pair per vertex below, whatever was written).
        const size_t written =
            12 * n + (roofImage ? (hippedImage ? 12 * n : 0) + 2 * m_triangles.size() : 0);
        uv.assign(std::max(written, 2 * pairs), 0.0f);
        cursor = uv.data();
        std::vector<kmt::Vector2D> &plain = m_domPlain, &shifted = m_domShifted;
        plain.resize(anyImage ? n : 0);
        shifted.resize(anyImage ? n : 0);
        // Unshifted, the tops take the footprint's own coordinates.
        const bool unshifted = m_domShiftLongitude == 0.0 && m_domShiftLatitude == 0.0;
        for (size_t j = 0; j < plain.size(); ++j) {
            plain[j] = DOMCoordinate(m_geographicRing[j], false);
            shifted[j] = unshifted ? plain[j] : DOMCoordinate(m_geographicRing[j], true);
        }
        const size_t faces = std::min(n, m_sideFaces.size());
        for (size_t i = 0, u = FirstSideEnd(), y; i < n; ++i, u = y) {
            y = NextSideEnd(u);
            if (i < faces && m_sideFaces[i].m_fillType == FillDOM) {
                for (const kmt::Vector2D *c : {&plain[u], &plain[y], &shifted[y], &plain[u],
                                               &shifted[y], &shifted[u]})
                    put(*c);
            } else {
                cursor = std::copy(std::begin(kUnitSide), std::end(kUnitSide), cursor);
            }
        }
        if (roofImage) {
            if (hippedImage) {
                std::vector<kmt::Vector2D> &outline = m_domOutline;
                outline.resize(n);
                for (size_t j = 0; j < n; ++j)
                    outline[j] = DOMCoordinate(m_ridgeGeographic[j], true);
                for (size_t i = 0, u = FirstSideEnd(), y; i < n; ++i, u = y) {
                    y = NextSideEnd(u);
                    for (const kmt::Vector2D *c : {&shifted[u], &shifted[y], &outline[y],
                                                   &shifted[u], &outline[y], &outline[u]})
                        put(*c);
                }
                for (auto k = m_triangles.rbegin(); k != m_triangles.rend(); ++k)
                    put(outline[size_t(*k)]);
            } else {
                for (auto k = m_triangles.rbegin(); k != m_triangles.rend(); ++k)
                    put(shifted[size_t(*k)]);
            }
        }
    }
    // One pair per vertex whatever the roof takes, so no draw reads past it.
    assert(!cursor || cursor <= uv.data() + uv.size());
    uv.resize(2 * pairs, 0.0f);
    m_texCoords.LoadData(uv);
    m_texCoords.SetNeedUpload(true);
    m_flags &= ~LocationFlags::kShapeBit;
}

// Drawing.

void CBuilding::Draw() {
    ScopedLock lock(*this);
    if (!m_fillReady || m_vertexCount == 0)
        return;
    FindMinBoundingDOM();
    if (m_flags & LocationFlags::kShapeBit)
        UpdateTexcoord();
    kmt::Matrix4D frame = m_rsMatrix;
    DrawInFrame(frame, m_renderPosition, [this] {
        const size_t sides = std::min(m_localRing.size(), m_sideFaces.size());
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glEnable(GL_NORMALIZE);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        Buffers().vertices.Enable(0);
        Buffers().normals.Enable(0);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_COLOR_MATERIAL);
        glEnable(GL_BLEND);
        if (m_drawShortcut == 1) {
            glActiveTexture(GL_TEXTURE0);
            glEnable(GL_TEXTURE_2D);
            m_domTexture.Bind();
            m_texCoords.Enable(0);
            glDrawArrays(GL_TRIANGLES, 0, m_vertexCount);
            m_texCoords.Disable();
        } else {
            DrawFaces(sides);
        }
        Buffers().vertices.Disable();
        Buffers().normals.Disable();
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    });
}

void CBuilding::DrawFaces(size_t sides) {
    const bool domUploaded = m_domTexture.GetState() == 5;
    const bool offset = m_terrainTextureOffsetX != 0.0 || m_terrainTextureOffsetY != 0.0;
    bool allFacesDOM = true;
    for (size_t i = 0; i < sides; ++i) {
        CBuildingFace &face = m_sideFaces[i];
        CFileTexture *texture = face.GetTexture();
        if (texture)
            texture->Update(true, true);
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
        const GLint first = GLint(6 * i);
        if (face.m_fillType == FillTexture && texture && texture->GetState() == 5) {
            allFacesDOM = false;
            texture->Bind();
            glMatrixMode(GL_TEXTURE);
            glPushMatrix();
            glLoadIdentity();
            if (face.m_tilingMethod == TilingMetresPerTile) {
                const double sx = face.m_scaleX != 0.0 ? face.m_scaleX : 1.0;
                const double sy = face.m_scaleY != 0.0 ? face.m_scaleY : 1.0;
                glScaled(face.m_width / sx, m_height / sy, 1.0);
            } else {
                glScaled(face.m_scaleX, face.m_scaleY, 1.0);
            }
            m_texCoords.Enable(0);
            glDrawArrays(GL_TRIANGLES, first, 6);
            m_texCoords.Disable();
            glPopMatrix();
            glMatrixMode(GL_MODELVIEW);
        } else if (face.m_fillType != FillDOM || !domUploaded || !offset) {
            allFacesDOM = false;
            glDisable(GL_TEXTURE_2D);
            Colour(face.m_color);
            glDrawArrays(GL_TRIANGLES, first, 6);
        } else {
            m_domTexture.Bind();
            m_texCoords.Enable(0);
            glDrawArrays(GL_TRIANGLES, first, 6);
            m_texCoords.Disable();
        }
    }
    glDisable(GL_LIGHTING);
    DrawRoof(sides, allFacesDOM);
}

void CBuilding::DrawRoof(size_t sides, bool allFacesDOM) {
    const GLint first = GLint(6 * sides);
    const GLsizei count = GLsizei(m_vertexCount) - first;
    if (count <= 0)
        return;
    const bool domUploaded = m_domTexture.GetState() == 5;
    if (m_buildingStyle == BuildingDOM || (m_roofFillType == FillDOM && domUploaded)) {
        glActiveTexture(GL_TEXTURE0);
        if (domUploaded) {
            glEnable(GL_TEXTURE_2D);
            m_domTexture.Bind();
        } else {
            // No patch: the roof keeps the fill colour.
            glDisable(GL_TEXTURE_2D);
            Colour(m_bgColor);
        }
        m_texCoords.Enable(0);
        glDrawArrays(GL_TRIANGLES, first, count);
        m_texCoords.Disable();
        if (allFacesDOM && domUploaded)
            m_drawShortcut = 1;
        return;
    }
    if (m_roofFillType == FillTexture && m_texture.IsValid()) {
        m_texture.Update(true, true);
        if (m_texture.GetState() == 5) {
            glActiveTexture(GL_TEXTURE0);
            glEnable(GL_TEXTURE_2D);
            m_texture.Bind();
            glMatrixMode(GL_TEXTURE);
            glPushMatrix();
            glLoadIdentity();
            GenerateLocalTexCoords(true);
            const double uMin = m_textureRange[0], uMax = m_textureRange[1];
            const double vMin = m_textureRange[2], vMax = m_textureRange[3];
            if (m_roofScaleX == 0.0 || m_roofScaleY == 0.0) {
                glMultMatrixf(TextureBias());
                glOrtho(uMin, uMax, vMax, vMin, 0.0, 1.0);
            } else if (m_roofTilingMethod == TilingMetresPerTile) {
                glMultMatrixf(TextureBias());
                glOrtho(-m_roofScaleX / 2.0, m_roofScaleX / 2.0, m_roofScaleY / 2.0,
                        -m_roofScaleY / 2.0, 0.0, 1.0);
            } else {
                glScaled(m_roofScaleX, -m_roofScaleY, 1.0);
                glMultMatrixf(TextureBias());
                glOrtho(uMin, uMax, vMin, vMax, 0.0, 1.0);
            }
            glMultMatrixf(m_textureFrame.m);
            glDrawArrays(GL_TRIANGLES, first, count);
            GenerateLocalTexCoords(false);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            glPopMatrix();
            glMatrixMode(GL_MODELVIEW);
            return;
        }
    }
    glDisable(GL_TEXTURE_2D);
    Colour(m_bgColor);
    glDrawArrays(GL_TRIANGLES, first, count);
}

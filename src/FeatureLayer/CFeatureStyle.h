#pragma once

#include <cstdint>
#include <functional>

#include "FeatureLayer/CFeatureStyleAnnotation.h"
#include "FeatureLayer/CStyleValue.h"
#include "core/ClonePtr.h"
#include "primitives/SphereStyle.h"

// Where a layer's features stand.
enum AltitudeMode : int32_t {
    AltitudeAbsolute = 0,
    AltitudeRelativeToGround = 1,
    AltitudeClampToGround = 2, // draped into the terrain overlay rasters
};

// Label and icon placement codes.
enum StyleLockMode : int32_t {
    LockDecal = 0,
    LockAxis = 1,
    LockTextUp = 2,
    LockAutoPitch = 3,
    LockAutoPitchTextUp = 4,
    LockAutoYaw = 5
};
enum StyleHAlign : int32_t { HAlignLeft = 0, HAlignRight = 1, HAlignCenter = 4 };
enum StyleVAlign : int32_t { VAlignTop = 2, VAlignBottom = 3, VAlignCenter = 4 };

// 16-bit stipple pattern of a solid line.
inline constexpr int32_t kSolidLineStyle = 0xFFFF;

// What a layer's features become and how they look: a tree of parameters
// read from the layer's style document. Every value may be null (the
// document gave none: the consumer uses its own default). Copies own copies
// of every value.
class CFeatureStyle {
public:
    enum FeatureType : int32_t {
        ImageLabel = 1,
        Model = 2,
        Polyline = 3,
        Polygon2D = 4,
        Polygon3D = 5,
        RegularPolygon = 6,
        Ellipse = 7,
        Arc = 8,
        Cylinder = 9,
        Cone = 10,
        Rectangle = 11,
        Box = 12,
        Pyramid = 13,
        Arrow2D = 14,
        Arrow3D = 15,
        Sphere = 16,
    };

    explicit CFeatureStyle(FeatureType type) : m_eFeatureType(type) {}
    CFeatureStyle(const CFeatureStyle &) = default;
    CFeatureStyle &operator=(const CFeatureStyle &) = delete;
    virtual ~CFeatureStyle() = default;

    FeatureType m_eFeatureType;
    AltitudeMode m_eAltitudeMode = AltitudeRelativeToGround;
    int32_t m_nAltitudeOrder = 0; // draw order
    StyleValuePtr m_pAltitude;    // height offset in metres
    StyleValuePtr m_pVisibility;  // a truth value per feature
    StyleValuePtr m_pLODMin;      // nearest visible distance in metres
    StyleValuePtr m_pLODMax;      // farthest visible distance in metres
    ClonePtr<CFeatureStyleAnnotation> m_pAnnotation;
};

class CFeatureStylePolyline : public CFeatureStyle {
public:
    CFeatureStylePolyline() : CFeatureStyle(Polyline) {}
    int32_t m_nLineStyle = kSolidLineStyle;
    StyleValuePtr m_pBackColor;
    StyleValuePtr m_pLineColor;
    StyleValuePtr m_pLineWidth;
};

class CFeatureStylePolygon2D : public CFeatureStyle {
public:
    CFeatureStylePolygon2D() : CFeatureStyle(Polygon2D) {}
    StyleValuePtr m_pLineColor;
    StyleValuePtr m_pFillColor;
};

class CFeatureStylePolygon3D : public CFeatureStyle {
public:
    CFeatureStylePolygon3D() : CFeatureStyle(Polygon3D) {}
    StyleValuePtr m_pLineColor;
    StyleValuePtr m_pFillColor;
    StyleValuePtr m_pRoofAltitude;
};

class CFeatureStyleImageLabel : public CFeatureStyle {
public:
    CFeatureStyleImageLabel() : CFeatureStyle(ImageLabel) {}
    StyleValuePtr m_pURL; // icon image path
    StyleValuePtr m_pScale;
    int32_t m_eLockMode = LockDecal;
    // 3 is no placement code: the picture is placed as Center places it.
    int32_t m_eHAlign = 3;
    // The reader always sets it; Top until then.
    int32_t m_eVAlign = VAlignTop;
    bool m_bLimitGrowth = false;
};

// Styles placed at a point with an orientation (degrees).
class CFeatureStyleLocation : public CFeatureStyle {
public:
    explicit CFeatureStyleLocation(FeatureType type) : CFeatureStyle(type) {}
    StyleValuePtr m_pYaw;
    StyleValuePtr m_pPitch;
    StyleValuePtr m_pRoll;
};

class CFeatureStyleModel : public CFeatureStyleLocation {
public:
    CFeatureStyleModel() : CFeatureStyleLocation(Model) {}
    StyleValuePtr m_pScale;
    StyleValuePtr m_pURL; // model file path
};

// The geometric shapes: colours, line pattern and an optional texture.
class CFeatureStyleRenPrim : public CFeatureStyleLocation {
public:
    explicit CFeatureStyleRenPrim(FeatureType type) : CFeatureStyleLocation(type) {}
    StyleValuePtr m_pLineColor;
    StyleValuePtr m_pFillColor;
    StyleValuePtr m_pBackColor;
    int32_t m_nLineStyle = kSolidLineStyle;
    StyleValuePtr m_pTextureFile;
    int32_t m_bMetersPerTile = 0; // 0 tiles per axis, 1 metres per tile
    StyleValuePtr m_pTextureScaleX;
    StyleValuePtr m_pTextureScaleY;
    StyleValuePtr m_pTextureRotateAngle;
};

class CFeatureStyleRegularPolygon : public CFeatureStyleRenPrim {
public:
    CFeatureStyleRegularPolygon() : CFeatureStyleRenPrim(RegularPolygon) {}
    explicit CFeatureStyleRegularPolygon(FeatureType type) : CFeatureStyleRenPrim(type) {}
    StyleValuePtr m_pRadius;
    StyleValuePtr m_pNumberOfSegments;
};

class CFeatureStyleEllipse : public CFeatureStyleRegularPolygon {
public:
    CFeatureStyleEllipse() : CFeatureStyleRegularPolygon(Ellipse) {}
    explicit CFeatureStyleEllipse(FeatureType type) : CFeatureStyleRegularPolygon(type) {}
    StyleValuePtr m_pRadius2;
};

class CFeatureStyleArc : public CFeatureStyleEllipse {
public:
    CFeatureStyleArc() : CFeatureStyleEllipse(Arc) {}
    StyleValuePtr m_pStartAngle;
    StyleValuePtr m_pEndAngle;
};

class CFeatureStyleCylinder : public CFeatureStyleRegularPolygon {
public:
    CFeatureStyleCylinder() : CFeatureStyleRegularPolygon(Cylinder) {}
    StyleValuePtr m_pHeight;
};

class CFeatureStyleCone : public CFeatureStyleRegularPolygon {
public:
    CFeatureStyleCone() : CFeatureStyleRegularPolygon(Cone) {}
    StyleValuePtr m_pHeight;
};

class CFeatureStyleRectangle : public CFeatureStyleRenPrim {
public:
    CFeatureStyleRectangle() : CFeatureStyleRenPrim(Rectangle) {}
    explicit CFeatureStyleRectangle(FeatureType type) : CFeatureStyleRenPrim(type) {}
    StyleValuePtr m_pWidth;
    StyleValuePtr m_pDepth;
};

class CFeatureStyleBox : public CFeatureStyleRectangle {
public:
    CFeatureStyleBox() : CFeatureStyleRectangle(Box) {}
    StyleValuePtr m_pHeight;
};

class CFeatureStylePyramid : public CFeatureStyleRectangle {
public:
    CFeatureStylePyramid() : CFeatureStyleRectangle(Pyramid) {}
    StyleValuePtr m_pHeight;
};

class CFeatureStyleArrow2D : public CFeatureStyleRenPrim {
public:
    CFeatureStyleArrow2D() : CFeatureStyleRenPrim(Arrow2D), m_nArrowStyle(3) {}
    explicit CFeatureStyleArrow2D(FeatureType type)
        : CFeatureStyleRenPrim(type), m_nArrowStyle(type == Arrow2D ? 3 : 0) {}
    int32_t m_nArrowStyle;
    StyleValuePtr m_pLength;
};

class CFeatureStyleArrow3D : public CFeatureStyleArrow2D {
public:
    CFeatureStyleArrow3D() : CFeatureStyleArrow2D(Arrow3D) {}
    StyleValuePtr m_pHeight;
};

class CFeatureStyleSphere : public CFeatureStyleRenPrim {
public:
    CFeatureStyleSphere() : CFeatureStyleRenPrim(Sphere) {}
    StyleValuePtr m_pRadius;
    StyleValuePtr m_pSegmentDensity;
    SphereStyle m_eSphereStyle = SphereNormal;
};

// Calls `visit` with every value slot the style holds (layer settings, the
// annotation's, then the kind's own), present or null.
void ForEachStyleValue(CFeatureStyle &style, const std::function<void(StyleValuePtr &)> &visit);

/*
 * Turns the value expressions of a shape style into plain numbers, text and flags for one feature.
 * The Read functions probe the style's concrete type with dynamic_cast, evaluate the members they
 * find through Number and Text with the feature's attributes, and return a filled struct. Counts
 * pass through SegmentsOf or DensityOf on the way, so they are bounded before they reach the
 * struct. No state is kept here between calls.
 */
#include "FeatureLayer/RenderablePrimitiveStyleValues.h"

#include <algorithm>
#include <cmath>

#include "FeatureLayer/CFeatureStyle.h"
#include "core/CCoordSystem.h"
#include "core/DataPathPolicy.h"
#include "scene/ResPacker.h"

namespace RenderablePrimitiveStyle {

double Number(const StyleValuePtr &value, StyleAttributeMap &attributes, double fallback) {
    return StyleNumber(value, attributes, fallback);
}

std::wstring Text(const StyleValuePtr &value, StyleAttributeMap &attributes) {
    return StyleText(value, attributes);
}

uint32_t Colour(const StyleValuePtr &value, StyleAttributeMap &attributes, uint32_t fallback) {
    return StyleColour(value, attributes, fallback);
}

std::wstring ResolvedTexture(const std::wstring &name) {
    // Comes before Locate, so a refused name never reaches the resource lookup.
    if (name.empty() || !DataPathPolicy::AdmitsStoredName(name))
        return std::wstring();
    const ResPacker::Location where = ResPacker::instance().Locate(name);
    if (where.resolved.empty() || !ResourcePath::FileExists(where.located))
        return std::wstring();
    // The name goes back as it was given, not the located path, so whoever opens the texture has
    // to resolve it again.
    return name;
}

kmt::Vector3D FirstPointWorld(const CFeatureGeometry &feature, double lift) {
    // The feature must have at least one point: front() on an empty vector is undefined.
    const kmt::Vector3D &point = feature.points.front();
    // Reorders (longitude, latitude, altitude) in degrees to the (altitude, latitude, longitude)
    // in radians that GeodeticToWorld converts in place: point (10, 50, 200) with lift 5 becomes
    // (205, 0.8727, 0.1745).
    kmt::Vector3D world(point.z + lift, point.y * kRadiansPerDegree, point.x * kRadiansPerDegree);
    GeodeticToWorld(world);
    return world;
}

int32_t SegmentsOf(double value) {
    // NaN would pass through std::clamp unchanged, and converting it to an integer is undefined.
    if (std::isnan(value))
        return 3;
    // Clamping before the cast keeps huge and infinite values in int32_t's range; -7.9 gives 7, 0
    // gives 3 and 500 gives 128.
    return int32_t(std::clamp(std::fabs(value), 3.0, 128.0));
}

int32_t DensityOf(double value) {
    if (std::isnan(value))
        return 1;
    return int32_t(std::clamp(std::fabs(value), 1.0, 30.0));
}

// The type tests are independent rather than an else chain: a style matching several types fills
// the fields of each, and where two write the same field the later one wins. Fields of types that
// do not match keep the struct's defaults.
ShapeValues ReadShapeValues(CFeatureStyle &style, StyleAttributeMap &attributes) {
    ShapeValues v;
    if (auto *polygon = dynamic_cast<CFeatureStyleRegularPolygon *>(&style)) {
        v.radius = Number(polygon->m_pRadius, attributes, 1.0);
        v.segments = SegmentsOf(Number(polygon->m_pNumberOfSegments, attributes, 12.0));
    }
    if (auto *ellipse = dynamic_cast<CFeatureStyleEllipse *>(&style))
        v.radius2 = Number(ellipse->m_pRadius2, attributes, 1.0);
    if (auto *arc = dynamic_cast<CFeatureStyleArc *>(&style)) {
        v.startAngle = Number(arc->m_pStartAngle, attributes, 0.0);
        v.endAngle = Number(arc->m_pEndAngle, attributes, 0.0);
    }
    if (auto *cylinder = dynamic_cast<CFeatureStyleCylinder *>(&style))
        v.height = Number(cylinder->m_pHeight, attributes, 0.0);
    if (auto *cone = dynamic_cast<CFeatureStyleCone *>(&style))
        v.height = Number(cone->m_pHeight, attributes, 0.0);
    if (auto *rectangle = dynamic_cast<CFeatureStyleRectangle *>(&style)) {
        v.width = Number(rectangle->m_pWidth, attributes, 1.0);
        v.depth = Number(rectangle->m_pDepth, attributes, 1.0);
    }
    if (auto *box = dynamic_cast<CFeatureStyleBox *>(&style))
        v.height = Number(box->m_pHeight, attributes, 0.0);
    if (auto *pyramid = dynamic_cast<CFeatureStylePyramid *>(&style))
        v.height = Number(pyramid->m_pHeight, attributes, 0.0);
    if (auto *arrow = dynamic_cast<CFeatureStyleArrow2D *>(&style)) {
        // Only the length drops its sign here; radii, widths, depths and heights are passed on
        // signed.
        v.length = std::fabs(Number(arrow->m_pLength, attributes, 1.0));
        v.arrowStyle = arrow->m_nArrowStyle;
    }
    if (auto *arrow = dynamic_cast<CFeatureStyleArrow3D *>(&style))
        v.height = Number(arrow->m_pHeight, attributes, 0.0);
    if (auto *sphere = dynamic_cast<CFeatureStyleSphere *>(&style)) {
        v.radius = Number(sphere->m_pRadius, attributes, 1.0);
        v.sphereStyle = sphere->m_eSphereStyle;
        v.density = DensityOf(Number(sphere->m_pSegmentDensity, attributes, 12.0));
    }
    return v;
}

int32_t ArrowStyleOf(const CFeatureStyle &style) {
    const auto *arrow = dynamic_cast<const CFeatureStyleArrow2D *>(&style);
    return arrow ? arrow->m_nArrowStyle : 0;
}

Orientation ReadOrientation(CFeatureStyle &style, StyleAttributeMap &attributes) {
    Orientation turn;
    // A style without a placement leaves all three angles at zero.
    if (auto *placed = dynamic_cast<CFeatureStyleLocation *>(&style)) {
        turn.yaw = Number(placed->m_pYaw, attributes, 0.0);
        turn.pitch = Number(placed->m_pPitch, attributes, 0.0);
        turn.roll = Number(placed->m_pRoll, attributes, 0.0);
    }
    return turn;
}

TextureValues ReadTexture(const CFeatureStyleRenPrim &style, StyleAttributeMap &attributes) {
    TextureValues texture;
    texture.file = Text(style.m_pTextureFile, attributes);
    // Only a missing or empty scale becomes 1; an explicit 0 or negative scale is passed on as it
    // is.
    texture.scaleX = Number(style.m_pTextureScaleX, attributes, 1.0);
    texture.scaleY = Number(style.m_pTextureScaleY, attributes, 1.0);
    texture.rotateAngle = Number(style.m_pTextureRotateAngle, attributes, 0.0);
    return texture;
}

} // namespace RenderablePrimitiveStyle

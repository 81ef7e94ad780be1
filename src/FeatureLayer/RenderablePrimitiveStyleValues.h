#pragma once

#include <cstdint>
#include <string>

#include "FeatureLayer/CFeatureGeometry.h"
#include "FeatureLayer/CFeatureStyleAnnotation.h"
#include "FeatureLayer/CStyleValue.h"
#include "core/Vector3D.h"

class CFeatureStyle;
class CFeatureStyleRenPrim;

// The per-feature values of a shape style, read while a shape block is
// built. A value the style does not hold, or one that evaluates to empty
// text, takes its default; a text that is no number raises the conversion
// error to the builder's caller.
namespace RenderablePrimitiveStyle {

inline constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
inline constexpr double kDefaultMaxDistance = 10000000.0;
inline constexpr uint32_t kDefaultLineColor = 0xFF00FF00u;
// Grey without alpha: not drawn.
inline constexpr uint32_t kDefaultFillColor = 0x00646464u;

double Number(const StyleValuePtr &value, StyleAttributeMap &attributes, double fallback);
uint32_t Colour(const StyleValuePtr &value, StyleAttributeMap &attributes, uint32_t fallback);
std::wstring Text(const StyleValuePtr &value, StyleAttributeMap &attributes);
// The texture name when it resolves to an existing file, else empty.
std::wstring ResolvedTexture(const std::wstring &name);
// The feature's first point on the sphere of radius 6378137 m, `lift`
// metres above its own altitude.
kmt::Vector3D FirstPointWorld(const CFeatureGeometry &feature, double lift);

// Segment counts: absolute value, 3 to 128, truncated.
int32_t SegmentsOf(double value);
// Sphere segment densities: absolute value, 1 to 30, truncated.
int32_t DensityOf(double value);

struct ShapeValues {
    double radius = 1.0;
    double radius2 = 1.0;
    int32_t segments = 12;
    double startAngle = 0.0;
    double endAngle = 0.0;
    double height = 0.0;
    double width = 1.0;
    double depth = 1.0;
    double length = 1.0;
    int32_t arrowStyle = 0;
    int32_t sphereStyle = 0;
    int32_t density = 12;
};
ShapeValues ReadShapeValues(CFeatureStyle &style, StyleAttributeMap &attributes);
// The style's ArrowStyle (not a per-feature value); 0 for other styles.
int32_t ArrowStyleOf(const CFeatureStyle &style);

// Degrees.
struct Orientation {
    double yaw = 0.0;
    double pitch = 0.0;
    double roll = 0.0;
};
Orientation ReadOrientation(CFeatureStyle &style, StyleAttributeMap &attributes);

struct TextureValues {
    // As the style gave it, unresolved.
    std::wstring file;
    double scaleX = 1.0;
    double scaleY = 1.0;
    double rotateAngle = 0.0;
};
TextureValues ReadTexture(const CFeatureStyleRenPrim &style, StyleAttributeMap &attributes);

} // namespace RenderablePrimitiveStyle

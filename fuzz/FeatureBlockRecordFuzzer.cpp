// Feeds arbitrary bytes to the feature-block record reader. The first byte
// gives the number of fields (up to 15), the next bytes their type codes
// (any value: unknown codes must take no bytes); the rest is the record,
// read once as geographic and once as projected coordinates, then built
// into the line and shape kinds, in 3D and draped, which are drawn into an overlay
// tile, re-placed on new heights and queried.
#include <algorithm>
#include <cstddef>
#include <climits>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "FeatureLayer/CFeatureBlockLine.h"
#include "FeatureLayer/CFeatureBlockRenderablePrimitive.h"
#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/CFeatureStyle.h"
#include "FeatureLayer/FeatureBlockKinds.h"
#include "FeatureLayer/FeatureBlockRecord.h"
#include "picking/IntersectSphereVisitor.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "terrain/COverlayBufferObject.h"
#include "terrain/COverlayRender.h"

namespace {

// Builds a block of the layer's kind from the record and runs what a built
// block answers: its overlay items for the tile around it, a height update
// and a sphere query.
void ExerciseBlock(CFeatureLayer &layer, const uint8_t *record, size_t length) {
    std::unique_ptr<CFeatureBlock> block(CFeatureBlock::Create(
        nullptr, 0, &layer, record, static_cast<int32_t>(std::min<size_t>(length, INT32_MAX))));
    if (!block)
        return;
    const BoundingSphere &bound = block->GetGeoBound();
    GeoRect tile;
    tile.west = bound.center.z - 0.01;
    tile.east = bound.center.z + 0.01;
    tile.south = bound.center.y - 0.01;
    tile.north = bound.center.y + 0.01;
    // One raster for every block: a fresh 256 x 256 raster per block was most
    // of the time of a run.
    static COverlayRender render(256);
    render.Clear();
    render.SetTile(tile, 14);
    COverlayBufferObject buffer;
    block->OnDrawOverlay(render, buffer);
    block->OnAltitudeUpdate();
    IntersectSphereVisitor sphere(block->GetCenter(), block->GetRadius() + 1.0, 0);
    block->PickGeometryProxy(sphere);
    std::list<PickedGeometry> hits;
    block->PickGeometryProxy(kmt::Ray(block->GetCenter() * 1.001, -block->GetCenter()), hits);
}

void BuildLineBlocks(const std::vector<LayerField> &fields, const uint8_t *record, size_t length) {
    FeatureBlockKinds::Register(CFeatureStyle::Polyline, &CFeatureBlockLine::Make);
    for (const bool draped : {false, true}) {
        for (const wchar_t *width : {L"0", L"5"}) {
            FEATUREINFO info;
            info.geographic = 1;
            CFeatureLayer layer;
            layer.SetFeatureInfo(&info);
            layer.SetFields(fields);
            auto style = std::make_unique<CFeatureStylePolyline>();
            style->m_eAltitudeMode = draped ? AltitudeClampToGround : AltitudeAbsolute;
            style->m_pLineWidth = StyleValuePtr(new CStyleValue(platform::_variant_t(width)));
            layer.SetLayerStyle(std::move(style));
            ExerciseBlock(layer, record, length);
        }
    }
}

void BuildShapeBlocks(const std::vector<LayerField> &fields, const uint8_t *record, size_t length) {
    CFeatureBlockRenderablePrimitive::RegisterKinds();
    const auto styles = {
        +[]() -> std::unique_ptr<CFeatureStyle> { return std::make_unique<CFeatureStyleRegularPolygon>(); },
        +[]() -> std::unique_ptr<CFeatureStyle> { return std::make_unique<CFeatureStyleCylinder>(); },
        +[]() -> std::unique_ptr<CFeatureStyle> { return std::make_unique<CFeatureStyleSphere>(); }};
    for (const bool draped : {false, true}) {
        for (const auto make : styles) {
            FEATUREINFO info;
            info.geographic = 1;
            CFeatureLayer layer;
            layer.SetFeatureInfo(&info);
            layer.SetFields(fields);
            std::unique_ptr<CFeatureStyle> style = make();
            style->m_eAltitudeMode = draped ? AltitudeClampToGround : AltitudeRelativeToGround;
            layer.SetLayerStyle(std::move(style));
            ExerciseBlock(layer, record, length);
        }
    }
}

// Flat polygons in 3D and draped, extruded ones in 3D (a draped layer of
// them makes no block).
void BuildPolygonBlocks(const std::vector<LayerField> &fields, const uint8_t *record,
                        size_t length) {
    for (const AltitudeMode mode : {AltitudeAbsolute, AltitudeClampToGround}) {
        for (const bool extruded : {false, true}) {
            FEATUREINFO info;
            info.geographic = 1;
            CFeatureLayer layer;
            layer.SetFeatureInfo(&info);
            layer.SetFields(fields);
            std::unique_ptr<CFeatureStyle> style;
            if (extruded) {
                auto prism = std::make_unique<CFeatureStylePolygon3D>();
                prism->m_pRoofAltitude = StyleValuePtr(new CStyleValue(platform::_variant_t(L"30")));
                style = std::move(prism);
            } else {
                auto flat = std::make_unique<CFeatureStylePolygon2D>();
                flat->m_pFillColor =
                    StyleValuePtr(new CStyleValue(platform::_variant_t(L"80ff0000")));
                style = std::move(flat);
            }
            style->m_eAltitudeMode = mode;
            layer.SetLayerStyle(std::move(style));
            ExerciseBlock(layer, record, length);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const size_t fieldCount = std::min<size_t>(data[0] & 0x0F, size - 1);
    std::vector<LayerField> fields;
    for (size_t i = 0; i < fieldCount; ++i)
        fields.push_back({L"F" + std::to_wstring(i), static_cast<FieldType>(data[1 + i])});
    const uint8_t *record = data + 1 + fieldCount;
    const size_t length = size - 1 - fieldCount;
    for (bool geographic : {true, false}) {
        FeatureRecordLayout layout;
        layout.fields = &fields;
        layout.geographic = geographic;
        // Code 1 is always registered (degrees); projected reads of it
        // still walk the conversion.
        layout.csCode = 1;
        FeatureBlockContent content;
        ReadFeatureBlockRecord(record, length, layout, content);
        uint32_t previousId = 0;
        for (const CFeatureGeometry &feature : content.features) {
            // What the kinds rely on: parts within the points, one feature
            // per id in ascending order.
            if (feature.partStarts.empty() || feature.partStarts.back() !=
                                                  static_cast<int32_t>(feature.points.size()))
                __builtin_trap();
            if (&feature != &*content.features.begin() && feature.featureId <= previousId)
                __builtin_trap();
            previousId = feature.featureId;
        }
    }
    BuildLineBlocks(fields, record, length);
    BuildShapeBlocks(fields, record, length);
    BuildPolygonBlocks(fields, record, length);
    return 0;
}

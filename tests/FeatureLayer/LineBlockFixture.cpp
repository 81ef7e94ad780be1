/*
 * Builds polyline blocks for tests by writing features into an in-memory record and passing its
 * bytes to the block factory. The constructor joins the layer, its fields and a style whose values
 * name those fields, so what Build writes for a feature is what the style reads back through
 * ReadField. SetDraped changes the style and layer that later builds share, so it has to come
 * before the Build it is meant for.
 */
#include "LineBlockFixture.h"

#include "BlockPublishing.h"

#include "FeatureLayer/CStyleValue.h"
#include "platform/text/Utf16.h"
#include "scene/CMemoryStream.h"

namespace test {

namespace {

// The value of the feature's field named by the slot's text; empty (the
// style's default) when the field is empty.
void ReadField(StyleAttributeMap &attributes, CStyleValue &value) {
    const platform::_variant_t &field = attributes[value.m_strScript];
    value.m_vtResult = field.ToText().empty() ? platform::_variant_t() : field;
}

StyleValuePtr Field(const wchar_t *name) {
    auto *value = new CStyleValue(std::wstring(name));
    // The evaluator makes the slot's text a field name to look up, not a value in itself.
    value->m_pfnEvaluate = &ReadField;
    return StyleValuePtr(value);
}

} // namespace

LineLayerFixture::LineLayerFixture() {
    m_info.geographic = 1;
    m_info.sourceKind = 1;
    m_layer.SetFeatureInfo(&m_info);
    m_layer.SetFields({{L"color", FieldText},
                       {L"width", FieldReal},
                       {L"min", FieldReal},
                       {L"max", FieldReal},
                       {L"alt", FieldReal}});
    auto style = std::make_unique<CFeatureStylePolyline>();
    style->m_eAltitudeMode = AltitudeAbsolute;
    style->m_pLineColor = Field(L"color");
    style->m_pLineWidth = Field(L"width");
    style->m_pLODMin = Field(L"min");
    style->m_pLODMax = Field(L"max");
    style->m_pAltitude = Field(L"alt");
    // The plain pointer is taken before ownership moves to the layer, and it holds only while the
    // layer keeps this style.
    m_style = style.get();
    m_layer.SetLayerStyle(std::move(style));
}

void LineLayerFixture::SetDraped(bool draped) {
    m_style->m_eAltitudeMode = draped ? AltitudeClampToGround : AltitudeAbsolute;
    m_layer.SetAltitudeMode(draped ? CFeatureLayer::kClampToGround : 0);
}

CFeatureBlockLine *LineLayerFixture::Build(const std::vector<LineFeature> &features, bool keep,
                                           ISceneWindow *scene, int64_t blockId) {
    CMemoryStream stream;
    FeatureBlockRecordWriter writer(stream);
    for (const LineFeature &feature : features) {
        // The values follow in the order that SetFields lists the fields: color, width, min, max,
        // alt.
        writer.BeginFeature(feature.id);
        writer.WriteText(platform::WideToUtf8(feature.color));
        writer.WriteReal(feature.width);
        writer.WriteReal(feature.minDistance);
        writer.WriteReal(feature.maxDistance);
        writer.WriteReal(feature.altitude);
        std::vector<int32_t> starts;
        std::vector<kmt::Vector3D> points;
        for (const auto &part : feature.parts) {
            // Each part starts at the count of points gathered before it, so parts of 3 and 2
            // points give starts 0 and 3.
            starts.push_back(int32_t(points.size()));
            points.insert(points.end(), part.begin(), part.end());
        }
        writer.WriteGeometry(starts, points);
    }
    writer.Finish();
    CFeatureBlock *block =
        CFeatureBlock::Create(scene, blockId, &m_layer, stream.GetData(), stream.Tell());
    auto *line = dynamic_cast<CFeatureBlockLine *>(block);
    // A block of another kind is deleted here, since the caller gets null and could not free it.
    if (block && !line)
        delete block;
    if (line && keep)
        test::PublishBlock(m_layer, *line);
    return line;
}

std::vector<kmt::Vector3D> EastwardLine(double longitude, double latitude, int count, double step,
                                        double altitude) {
    std::vector<kmt::Vector3D> points;
    for (int i = 0; i < count; ++i)
        points.emplace_back(longitude + i * step, latitude, altitude);
    return points;
}

} // namespace test

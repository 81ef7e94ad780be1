/*
 * Gathers, for each attribute field of a layer, its name, type and either its distinct texts or
 * its numeric range, and writes them as an XML document while filling the caller's field list in
 * the same order. BuildFieldsXML hands the work to SqlStatistics, which queries the data source
 * field by field, or to ScanStatistics, which reads features and collects all fields at once. Both
 * describe fields through DescribeField and write them with AddFieldElement, AddText and AddRange,
 * so readers meet the same elements either way. IgnoredGeometry and ResultSet are scope guards
 * that undo their effect on the layer and data source on every exit, including the early ones.
 */
#include "FeatureLayer/FieldStatistics.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cstring>
#include <limits>
#include <memory>
#include <set>

#include "FeatureLayer/XMLDom.h"
#include "platform/text/Utf16.h"

namespace {

const std::wstring kFieldBreak = L"\n\t";
const std::wstring kValueBreak = L"\n\t\t";

// UTF-8 text cut to at most `limit` bytes without splitting a character.
std::string CutUtf8(const char *text, size_t limit) {
    std::string cut(text ? text : "");
    if (cut.size() <= limit)
        return cut;
    // The byte at `end` is the first one dropped. While it is a UTF-8 continuation byte (10xxxxxx)
    // the cut would fall inside a character, so it moves back to that character's lead byte. With
    // a limit of 260 and a two-byte character at bytes 259 and 260, `end` steps to 259 and the
    // whole character goes.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80)
        --end;
    cut.resize(end);
    return cut;
}

// What both gatherers know of a field before reading any values; the name is the shortened one, so
// it serves for listing and not for addressing a column.
struct FieldInfo {
    std::string name; // UTF-8, cut
    FieldType type;
    std::wstring typeName;
};

FieldInfo DescribeField(OGRFieldDefn *definition) {
    FieldInfo info;
    info.name = CutUtf8(definition->GetNameRef(), kFieldNameBytes);
    const OGRFieldType ogrType = definition->GetType();
    // Only the plain 32-bit integer and real types count as numbers. OFTInteger64, for one,
    // matches neither and is listed as text with the type name "String".
    info.type = ogrType == OFTInteger ? FieldInteger : ogrType == OFTReal ? FieldReal : FieldText;
    info.typeName = info.type == FieldText
                        ? std::wstring(L"String")
                        : platform::Utf8ToWide(OGRFieldDefn::GetFieldTypeName(ogrType));
    return info;
}

XMLDom::Node AddFieldElement(XMLDom &dom, XMLDom::Node fieldsElement, const FieldInfo &info) {
    XMLDom::Node field = dom.CreateElement(fieldsElement, L"Field");
    dom.SetAttribute(field, L"name", platform::Utf8ToWide(info.name));
    dom.SetAttribute(field, L"type", int32_t(info.type));
    dom.SetAttribute(field, L"typeName", info.typeName);
    dom.AppendText(kValueBreak, field);
    return field;
}

void AddRange(XMLDom &dom, XMLDom::Node field, double minimum, double maximum) {
    XMLDom::Node value = dom.CreateElement(field, L"Value");
    dom.SetAttribute(value, L"max", maximum);
    dom.SetAttribute(value, L"min", minimum);
}

void AddText(XMLDom &dom, XMLDom::Node field, const std::wstring &text) {
    XMLDom::Node value = dom.CreateElement(field, L"Value");
    dom.SetAttribute(value, L"v", text);
    dom.AppendText(kValueBreak, value);
}

// The geometry is not read while statistics are gathered.
class IgnoredGeometry {
public:
    explicit IgnoredGeometry(OGRLayer *layer) : m_layer(layer) {
        // OGR_GEOMETRY is OGR's special name for the geometry in an ignore list, and the list must
        // end with a null pointer.
        const char *ignored[] = {"OGR_GEOMETRY", nullptr};
        m_layer->SetIgnoredFields(ignored);
    }
    // A null list clears every ignored field, so a list set on the layer before this guard is not
    // brought back.
    ~IgnoredGeometry() { m_layer->SetIgnoredFields(nullptr); }
    IgnoredGeometry(const IgnoredGeometry &) = delete;
    IgnoredGeometry &operator=(const IgnoredGeometry &) = delete;

private:
    OGRLayer *m_layer;
};

// A result set given back to its data source however the caller leaves.
struct ResultSet {
    GDALDataset *dataSource;
    OGRLayer *layer;
    ResultSet(GDALDataset *source, const std::string &sql)
        : dataSource(source), layer(source->ExecuteSQL(sql.c_str(), nullptr, nullptr)) {}
    ~ResultSet() {
        if (layer)
            dataSource->ReleaseResultSet(layer);
    }
    // A copy would release the same result set a second time.
    ResultSet(const ResultSet &) = delete;
    ResultSet &operator=(const ResultSet &) = delete;
};

// The layer's name ready to stand after FROM. On PostgreSQL, a layer called roads.main becomes
// "roads"."main", split at the first dot; with other drivers the dot stays part of a single quoted
// name.
std::string QuotedTableName(GDALDataset *dataSource, OGRLayer *layer) {
    const std::string name = layer->GetName();
    const bool postgres =
        dataSource->GetDriver() && EQUAL(dataSource->GetDriver()->GetDescription(), "PostgreSQL");
    // PostgreSQL names layers outside the search path "schema.table".
    const size_t dot = name.find('.');
    if (postgres && dot != std::string::npos)
        return QuoteSqlIdentifier(name.substr(0, dot)) + "." +
               QuoteSqlIdentifier(name.substr(dot + 1));
    return QuoteSqlIdentifier(name);
}

void SqlStatistics(XMLDom &dom, XMLDom::Node fieldsElement, OGRLayer *layer,
                   GDALDataset *dataSource, OGRFeatureDefn *definition,
                   std::vector<LayerField> &fields) {
    const std::string table = QuotedTableName(dataSource, layer);
    for (int i = 0; i < definition->GetFieldCount(); ++i) {
        dom.AppendText(kFieldBreak, fieldsElement);
        const FieldInfo info = DescribeField(definition->GetFieldDefn(i));
        // The list entry and the XML element are made before the query runs. A field whose query
        // fails thus keeps its place in the order and merely has no Value elements.
        fields.push_back({platform::Utf8ToWide(info.name), info.type});
        XMLDom::Node field = AddFieldElement(dom, fieldsElement, info);
        // The full name: a name cut for the list would name no column.
        const std::string column = QuoteSqlIdentifier(definition->GetFieldDefn(i)->GetNameRef());
        IgnoredGeometry noGeometry(layer);
        if (info.type == FieldText) {
            std::vector<std::wstring> values;
            {
                ResultSet result(dataSource, "SELECT DISTINCT " + column + " FROM " + table);
                if (!result.layer)
                    continue;
                // The limit counts kept texts, so a null or empty row does not use up a place.
                while (values.size() < size_t(kFieldStatisticsLimit)) {
                    std::unique_ptr<OGRFeature> row(result.layer->GetNextFeature());
                    if (!row)
                        break;
                    // The pointer belongs to the row, so the text is converted before the row is
                    // destroyed at the end of this pass.
                    const char *text = row->GetFieldAsString(0);
                    if (text && *text)
                        values.push_back(platform::Utf8ToWide(text));
                }
            }
            for (const std::wstring &value : values)
                AddText(dom, field, value);
            continue;
        }
        // MIN and MAX return one row even for an empty table. Both are then null, which OGR reads
        // as 0, giving the range 0 to 0 as the scan does for a field without values.
        ResultSet result(dataSource, "SELECT MIN(" + column + "),MAX(" + column + ") FROM " + table);
        if (!result.layer)
            continue;
        std::unique_ptr<OGRFeature> row(result.layer->GetNextFeature());
        if (!row)
            continue;
        // The type of the result column decides how to read it, since an aggregate over a 32-bit
        // field may come back as a 64-bit integer.
        const OGRFieldType resultType = row->GetFieldDefnRef(0)->GetType();
        double minimum, maximum;
        if (resultType == OFTInteger || resultType == OFTInteger64) {
            minimum = double(row->GetFieldAsInteger64(0));
            maximum = double(row->GetFieldAsInteger64(1));
        } else {
            minimum = row->GetFieldAsDouble(0);
            maximum = row->GetFieldAsDouble(1);
        }
        AddRange(dom, field, minimum, maximum);
    }
}

struct ScanField {
    FieldInfo info;
    // The extremes start inverted, so the first value read replaces both. The maximum needs
    // lowest(), because min() of a double is the smallest positive number and would hide negative
    // values.
    double minimum = std::numeric_limits<double>::max();
    double maximum = std::numeric_limits<double>::lowest();
    std::set<std::wstring> texts; // ordinal order
};

// Works in two phases: the fields are described first, then one pass over the features updates all
// of them, and the elements are written only when the pass is over.
void ScanStatistics(XMLDom &dom, XMLDom::Node fieldsElement, OGRLayer *layer,
                    OGRFeatureDefn *definition, std::vector<LayerField> &fields) {
    std::vector<ScanField> scanned;
    for (int i = 0; i < definition->GetFieldCount(); ++i) {
        dom.AppendText(kFieldBreak, fieldsElement);
        ScanField field;
        field.info = DescribeField(definition->GetFieldDefn(i));
        fields.push_back({platform::Utf8ToWide(field.info.name), field.info.type});
        scanned.push_back(std::move(field));
    }
    {
        // The guard's scope ends with the reading loop, so the geometry is no longer ignored when
        // the layer is rewound.
        IgnoredGeometry noGeometry(layer);
        for (int read = 0; read < kFieldStatisticsLimit; ++read) {
            std::unique_ptr<OGRFeature> feature(layer->GetNextFeature());
            if (!feature)
                break;
            // Entries were added in definition order, so a position in `scanned` is also the OGR
            // field index.
            for (size_t i = 0; i < scanned.size(); ++i) {
                const int index = int(i);
                // Unset values are no values: they neither widen a range nor
                // count as a text.
                if (!feature->IsFieldSetAndNotNull(index))
                    continue;
                ScanField &field = scanned[i];
                if (field.info.type == FieldText) {
                    const char *text = feature->GetFieldAsString(index);
                    if (text && *text)
                        field.texts.insert(platform::Utf8ToWide(text));
                    continue;
                }
                const double value = feature->GetFieldAsDouble(index);
                // Two separate tests, not an else: the first value must set both ends. Reading 5
                // and then 3 gives 5 to 5, then 3 to 5. A NaN fails both comparisons and changes
                // nothing.
                if (value <= field.minimum)
                    field.minimum = value;
                if (value >= field.maximum)
                    field.maximum = value;
            }
        }
    }
    // Later readers of the layer start again at its first feature, wherever this scan began or
    // stopped.
    layer->ResetReading();
    for (const ScanField &field : scanned) {
        XMLDom::Node element = AddFieldElement(dom, fieldsElement, field.info);
        if (field.info.type == FieldText) {
            for (const std::wstring &text : field.texts)
                AddText(dom, element, text);
            continue;
        }
        // An extreme still at its starting value means that no value was seen; such a field is
        // written with 0 instead of a huge number.
        const double minimum =
            field.minimum == std::numeric_limits<double>::max() ? 0.0 : field.minimum;
        const double maximum =
            field.maximum == std::numeric_limits<double>::lowest() ? 0.0 : field.maximum;
        AddRange(dom, element, minimum, maximum);
    }
}

} // namespace

std::string QuoteSqlIdentifier(const std::string &name) {
    std::string quoted = "\"";
    for (char c : name) {
        // A quote inside the name is written twice so that it does not end the identifier: a"b
        // becomes "a""b".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

bool SupportsNativeSQL(GDALDataset *dataSource) {
    if (!dataSource || !dataSource->GetDriver())
        return false;
    const char *driver = dataSource->GetDriver()->GetDescription();
    // EQUAL compares without regard to case.
    return EQUAL(driver, "PostgreSQL") || EQUAL(driver, "GPKG") || EQUAL(driver, "SQLite");
}

int BuildFieldsXML(bool nativeSQL, OGRLayer *layer, GDALDataset *dataSource,
                   OGRFeatureDefn *definition, std::vector<LayerField> &fields, std::wstring &xml) {
    XMLDom dom;
    // On this path `fields` is left as it was and the return value is still 0, so an empty `xml`
    // is what tells the caller that nothing was built.
    if (dom.Init() != 0 || !layer || !definition) {
        xml.clear();
        return 0;
    }
    XMLDom::Node fieldsElement = dom.CreateElement({}, L"Fields");
    // Asking for SQL without a data source falls back to the scan.
    if (nativeSQL && dataSource)
        SqlStatistics(dom, fieldsElement, layer, dataSource, definition, fields);
    else
        ScanStatistics(dom, fieldsElement, layer, definition, fields);
    dom.GetXML(xml);
    return 0;
}

/*
 * Builds the bytes of an index page in memory. EntityRecord and ChildRecord hold the values, with
 * defaults near the city's centre, and IndexPage appends them to one growing buffer in call order.
 * The constructor writes the header, each Node call adds one node record, and Get gives the raw
 * page while Blob wraps it in an envelope. Nothing already written is revisited, so the order of
 * calls is the layout of the page.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dataengine/BlobBytes.h"
#include "platform/dataengine/BlobCodec.h"
#include "scene/MyGUID.h"

// Scene-layer index pages as the data engine serves them, built field by
// field for tests, fuzz seeds and benchmarks.
namespace test {

inline const char *const kSceneUtm50N =
    "PROJCS[\"WGS 84 / UTM zone 50N\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS "
    "84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],"
    "PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,"
    "AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4326\"]],PROJECTION[\"Transverse_"
    "Mercator\"],PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",117],"
    "PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],PARAMETER[\"false_"
    "northing\",0],UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],AXIS[\"Easting\",EAST],AXIS["
    "\"Northing\",NORTH],AUTHORITY[\"EPSG\",\"32650\"]]";

// The city's centre in UTM 50N (near Beijing).
inline constexpr double kCityX = 448000.0;
inline constexpr double kCityY = 4418000.0;

using Bytes = BlobBytes;

// One entity record of an index page (165 bytes).
struct EntityRecord {
    // Evaluated anew for each record that is not given a guid of its own.
    MyGUID guid = MyGUID::Create();
    uint64_t group = 1;
    uint64_t model = 0;
    double center[3] = {kCityX, kCityY, 10.0};
    double radius = 10.0;
    double rs[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double translate[3] = {kCityX, kCityY, 0.0};
    uint8_t type = 1;
    int32_t refs = 2;

    // The order of the Put calls is the format, and each value's type sets its width: 16 + 8 + 8 +
    // 24 + 8 + 72 + 24 + 1 + 4 = 165 bytes.
    void AppendTo(Bytes &out) const {
        out.Put(guid).Put(group).Put(model);
        for (double v : center)
            out.Put(v);
        out.Put(radius);
        for (double v : rs)
            out.Put(v);
        for (double v : translate)
            out.Put(v);
        out.Put(type).Put(refs);
    }
};

struct ChildRecord {
    uint32_t id;
    double x = kCityX, y = kCityY, z = 0.0, radius = 500.0;
};

// An index page: version, 16 reserved bytes, record count, node records.
class IndexPage {
public:
    // The count goes in before any node exists and Node neither updates nor checks it, so the
    // caller passes the number of Node calls to come. The header takes 1 + 16 + 4 = 21 bytes.
    explicit IndexPage(int32_t records, uint8_t version = 1) {
        m_bytes.Put(version);
        for (int i = 0; i < 16; ++i)
            m_bytes.Put(uint8_t(0));
        m_bytes.Put(records);
    }
    IndexPage &Node(uint32_t id, const std::vector<EntityRecord> &entities,
                    const std::vector<ChildRecord> &children) {
        // Both counts are narrowed to 32 bits to fix their width in the page; an empty list still
        // writes its zero count.
        m_bytes.Put(id).Put(int32_t(entities.size()));
        for (const EntityRecord &entity : entities)
            entity.AppendTo(m_bytes);
        m_bytes.Put(int32_t(children.size()));
        // The id comes last here although the struct declares it first; a child takes 4 * 8 + 4 =
        // 36 bytes.
        for (const ChildRecord &child : children)
            m_bytes.Put(child.x).Put(child.y).Put(child.z).Put(child.radius).Put(child.id);
        return *this;
    }
    const std::vector<uint8_t> &Get() const { return m_bytes.Get(); }
    std::vector<uint8_t> Blob(bool compress = true) const {
        return BlobEnvelope::Make(BlobEnvelope::kSpatialIndex, Get().data(), Get().size(),
                                  compress);
    }

private:
    Bytes m_bytes;
};

} // namespace test

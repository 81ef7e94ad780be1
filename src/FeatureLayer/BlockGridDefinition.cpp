/*
 * Converts a block grid between its binary record and its cells, and turns those cells into block
 * linkers with world coordinates. Read and Write must keep the same order: version, source layer
 * count, geometry type, fields, cell count, then the cells. The version decides where the radius
 * stands, either once before the cells or inside each of them. MakeCells works on whatever cells
 * the definition holds, whether read or filled in by a caller.
 */
#include "FeatureLayer/BlockGridDefinition.h"

#include <algorithm>
#include <cmath>

#include "FeatureLayer/FeatureBlockRecord.h"
#include "core/CCoordSystem.h"
#include "platform/text/Utf16.h"
#include "scene/CMemoryStream.h"

namespace {

using FeatureBlockRecord::ReadBig;

} // namespace

bool BlockGridDefinition::Read(const uint8_t *data, size_t length,
                               BlockGridDefinition &definition) {
    // The stream takes a 32-bit signed length, so a longer buffer is refused before the cast. On
    // this return the caller's definition is left untouched.
    if (!data || length == 0 || length > size_t(INT32_MAX))
        return false;
    CMemoryStream stream(data, static_cast<int32_t>(length));
    // Resetting first keeps fields and cells of an earlier read from mixing with the new ones. A
    // record refused for its version therefore leaves a cleared definition with only the version
    // set.
    definition = BlockGridDefinition();
    definition.version = ReadBig<uint8_t>(stream);
    if (definition.version < kOldestVersion)
        return false;
    definition.sourceLayerCount = ReadBig<int32_t>(stream);
    definition.geometryType = ReadBig<uint8_t>(stream);
    const uint8_t fieldCount = ReadBig<uint8_t>(stream);
    for (uint8_t i = 0; i < fieldCount && stream.Remaining() > 0; ++i) {
        LayerField field;
        field.type = static_cast<FieldType>(ReadBig<uint8_t>(stream));
        const int32_t bytes = std::clamp(ReadBig<int32_t>(stream), 0, stream.Remaining());
        const char *name = reinterpret_cast<const char *>(stream.GetData() + stream.Tell());
        field.name = platform::Utf8ToWide(std::string_view(name, size_t(bytes)));
        stream.Skip(bytes);
        definition.fields.push_back(field);
    }
    const int32_t blockCount = ReadBig<int32_t>(stream);
    const bool perBlockRadius = definition.version >= kPerBlockRadiusVersion;
    // The shared radius is in the stream only for older versions, and reading it moves the
    // position, so it must be skipped for newer ones or every cell would be read from the wrong
    // place.
    const double sharedRadius = perBlockRadius ? 0.0 : kRadiusScale * ReadBig<double>(stream);
    // The loop also ends when the data does, so a count larger than the record holds gives just
    // the cells present, and Read still returns true.
    for (int32_t i = 0; i < blockCount && stream.Remaining() > 0; ++i) {
        Cell cell;
        cell.blockId = ReadBig<int64_t>(stream);
        cell.radius = perBlockRadius ? ReadBig<double>(stream) : sharedRadius;
        cell.x = ReadBig<double>(stream);
        cell.y = ReadBig<double>(stream);
        definition.cells.push_back(cell);
    }
    return true;
}

void BlockGridDefinition::Write(CMemoryStream &stream) const {
    stream.WriteValue(version);
    stream.WriteValue(sourceLayerCount, true);
    stream.WriteValue(geometryType);
    stream.WriteValue(static_cast<uint8_t>(fields.size()));
    for (const LayerField &field : fields) {
        stream.WriteValue(static_cast<uint8_t>(field.type));
        const std::string name = platform::WideToUtf8(field.name);
        // The length counts UTF-8 bytes, not characters: a name of the single letter é is written
        // with length 2.
        stream.WriteValue(static_cast<int32_t>(name.size()), true);
        stream.Write(name.data(), static_cast<int32_t>(name.size()));
    }
    stream.WriteValue(static_cast<int32_t>(cells.size()), true);
    const bool perBlockRadius = version >= kPerBlockRadiusVersion;
    // The older layout has room for one radius, so the first cell's stands for all. It is divided
    // by the scale that Read multiplies by, and an empty grid still writes 0.0 because Read
    // expects the value there.
    if (!perBlockRadius)
        stream.WriteValue(cells.empty() ? 0.0 : cells.front().radius / kRadiusScale, true);
    for (const Cell &cell : cells) {
        stream.WriteValue(cell.blockId, true);
        if (perBlockRadius)
            stream.WriteValue(cell.radius, true);
        stream.WriteValue(cell.x, true);
        stream.WriteValue(cell.y, true);
    }
}

std::vector<CFeatureBlockLinker> BlockGridDefinition::MakeCells(bool geographic,
                                                                uint32_t csCode) const {
    const double toRadians = std::acos(-1.0) / 180.0;
    std::vector<CFeatureBlockLinker> linkers;
    linkers.reserve(cells.size());
    for (const Cell &cell : cells) {
        kmt::Vector3D center;
        if (geographic) {
            // The angles go in as radians with y before x: a cell at x 90, y 0 gives (0, 0,
            // 1.5708) before the conversion.
            center = kmt::Vector3D(0.0, cell.y * toRadians, cell.x * toRadians);
            GeodeticToWorld(center);
        } else {
            center = kmt::Vector3D(cell.x, cell.y, 0.0);
            ProjectedToWorld(center, csCode);
        }
        // One linker is made for each cell, in the same order, and the radius is passed on
        // unconverted in both cases.
        linkers.emplace_back(cell.blockId, center, cell.radius);
    }
    return linkers;
}

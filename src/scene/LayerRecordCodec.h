#pragma once

#include <cstdint>
#include <string>

class CInfoTreeItem;
class CMemoryStream;

// A layer kind's own save format inside a project file. The layer
// subsystems register theirs; a kind without one is written as an empty
// block and stepped over on reading.
class ILayerRecordCodec {
public:
    virtual ~ILayerRecordCodec() = default;
    // Appends the layer's own record. Called without the layer's lock held
    // (the tree walk holds the scene lock): the codec takes the locks its
    // layer's fields live under.
    virtual void Save(CInfoTreeItem &layer, CMemoryStream &stream) = 0;
    // Builds a layer from its record. The stream spans exactly the block, so
    // a loader can neither read into the next record nor leave it misaligned.
    // Null (with error set) when no layer can be made; the caller owns the
    // layer until it is inserted into the tree.
    virtual CInfoTreeItem *Load(const std::string &storedId, CMemoryStream &stream,
                                long &error) = 0;
};

namespace LayerRecordCodecs {
// Registers (or, with null, removes) the codec of a layer type code.
void Register(uint8_t typeCode, ILayerRecordCodec *codec);
ILayerRecordCodec *Find(uint8_t typeCode);
} // namespace LayerRecordCodecs

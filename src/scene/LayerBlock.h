#pragma once

#include <cstdint>

#include "scene/CMemoryStream.h"
#include "scene/RecordReader.h"

// Framing of a layer's own record inside a project file: a 32-bit length in
// front, so a reader steps over the block whatever the layer's loader
// consumed, and can skip a layer it does not load at all.
class LayerBlockWriter {
public:
    // Reserves the length field; the layer then writes its record.
    explicit LayerBlockWriter(CMemoryStream &stream);
    // Stores the number of bytes written since the length field.
    void Finish();

private:
    CMemoryStream &m_stream;
    int32_t m_lengthAt;
};

class LayerBlockReader {
public:
    // Reads the length; a negative one, or one longer than what remains,
    // marks the file damaged and makes the block empty.
    explicit LayerBlockReader(RecordReader &reader);
    int32_t Length() const { return m_length; }
    // The layer's bytes alone, for its loader: it cannot read past the block.
    const uint8_t *Data() const;
    // Puts the reader right behind the block.
    void Finish();

private:
    RecordReader &m_reader;
    int32_t m_start = 0;
    int32_t m_length = 0;
};

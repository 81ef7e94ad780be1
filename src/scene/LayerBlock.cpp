/*
 * The writer reserves a length field and patches it once the record is written; the reader checks
 * that length, then uses it to find the end of the block.
 */
#include "scene/LayerBlock.h"

#include <cstring>

LayerBlockWriter::LayerBlockWriter(CMemoryStream &stream) : m_stream(stream) {
    m_lengthAt = stream.Tell();
    const int32_t placeholder = 0;
    stream.WriteValue(placeholder);
}

void LayerBlockWriter::Finish() {
    // The field itself is not counted: a field at 100 and an end at 124 give 20.
    const int32_t length = m_stream.Tell() - m_lengthAt - static_cast<int32_t>(sizeof(int32_t));
    std::memcpy(m_stream.GetData() + m_lengthAt, &length, sizeof(length));
}

LayerBlockReader::LayerBlockReader(RecordReader &reader) : m_reader(reader) {
    m_length = reader.I32();
    m_start = reader.Stream().Tell();
    if (reader.Failed() || m_length < 0 || m_length > reader.Remaining()) {
        reader.Fail();
        m_length = 0;
    }
}

const uint8_t *LayerBlockReader::Data() const {
    return m_reader.Stream().GetData() + m_start;
}

void LayerBlockReader::Finish() {
    if (!m_reader.Failed())
        m_reader.Stream().Seek(m_start + m_length);
}

/*
 * A table with one slot for each uint8_t value, so no type code needs a range check.
 */
#include "scene/LayerRecordCodec.h"

#include <array>
#include <mutex>

namespace LayerRecordCodecs {
namespace {

std::mutex g_codecsMutex;
std::array<ILayerRecordCodec *, 256> g_codecs{};

} // namespace

void Register(uint8_t typeCode, ILayerRecordCodec *codec) {
    std::lock_guard<std::mutex> lock(g_codecsMutex);
    g_codecs[typeCode] = codec;
}

ILayerRecordCodec *Find(uint8_t typeCode) {
    std::lock_guard<std::mutex> lock(g_codecsMutex);
    // The lock covers the lookup alone, not later use of the codec.
    return g_codecs[typeCode];
}

} // namespace LayerRecordCodecs

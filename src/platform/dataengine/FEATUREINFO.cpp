/*
 * Implements copying and ownership for the layer record. The block behind engineData is held by
 * raw pointer, so assignment sends it through SetEngineData, the destructor deletes it, and the
 * copy constructor reuses assignment.
 */
#include "platform/dataengine/FEATUREINFO.h"

#include <algorithm>
#include <cstring>

FEATUREINFO::FEATUREINFO() = default;

FEATUREINFO::~FEATUREINFO() {
    delete[] engineData;
}

// The member defaults have already been applied here, so engineData is null when the assignment
// deletes the old block.
FEATUREINFO::FEATUREINFO(const FEATUREINFO &other) {
    *this = other;
}

FEATUREINFO &FEATUREINFO::operator=(const FEATUREINFO &other) {
    if (this == &other)
        return *this;
    csCode = other.csCode;
    engineName = other.engineName;
    layerTitle = other.layerTitle;
    west = other.west;
    north = other.north;
    east = other.east;
    south = other.south;
    SetEngineData(other.engineData, other.engineDataSize);
    styleXML = other.styleXML;
    fieldsXML = other.fieldsXML;
    engineText = other.engineText;
    password = other.password;
    CopyServerBlock(other);
    sourceKind = other.sourceKind;
    sourceSpare = other.sourceSpare;
    layerInfo = other.layerInfo;
    layerName = other.layerName;
    wkt = other.wkt;
    formatFlag = other.formatFlag;
    std::copy(std::begin(other.formatCode), std::end(other.formatCode), std::begin(formatCode));
    refCount = other.refCount;
    geographic = other.geographic;
    return *this;
}

void FEATUREINFO::SetEngineData(const uint8_t *bytes, uint32_t size) {
    uint8_t *copy = nullptr;
    if (bytes && size) {
        // Copied before the old block is freed, so the bytes may lie in engineData itself, and a
        // throwing new leaves the old block in place.
        copy = new uint8_t[size];
        std::memcpy(copy, bytes, size);
    }
    delete[] engineData;
    engineData = copy;
    engineDataSize = copy ? size : 0;
}

void FEATUREINFO::CopyServerBlock(const FEATUREINFO &other) {
    std::copy(std::begin(other.serverHost), std::end(other.serverHost), std::begin(serverHost));
    serverPort = other.serverPort;
    serverSpare = other.serverSpare;
}

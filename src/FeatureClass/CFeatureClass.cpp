#include "FeatureClass/CFeatureClass.h"

#include "platform/dataengine/FEATUREINFO.h"

CFeatureClass::CFeatureClass(FEATUREINFO *record) : m_record(record) {
    if (record) {
        ++record->refCount;
        m_layerName = record->layerName;
        m_layerSrsWkt = record->wkt;
    }
}

CFeatureClass::~CFeatureClass() {
    // A feature's Release waiting for the event goes on before the lock goes.
    m_featureEvent.Set();
    if (m_record)
        --m_record->refCount;
}

bool CFeatureClass::Init(FeatureSource *source) {
    if (source)
        m_source = source;
    return false;
}

void CFeatureClass::Release() {
    if (m_released)
        return;
    m_released = true;
    delete this;
}

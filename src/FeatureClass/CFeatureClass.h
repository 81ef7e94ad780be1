#pragma once

#include <string>

#include "core/Export.h"
#include "platform/sync/CriticalSection.h"
#include "platform/sync/Event.h"

struct FEATUREINFO;
class FeatureSource;

// One layer of a feature source as the host reads it: its field definition,
// cursors, selections and edits. So far the members the sources and the
// features use; reading the layer comes with its cursors.
class ORBELUNE_API CFeatureClass {
public:
    // Takes the record (one more holder in its count) and copies its layer
    // name and spatial reference; makes the lock and the (signalled) event
    // the class's features share.
    explicit CFeatureClass(FEATUREINFO *record);
    virtual ~CFeatureClass();
    CFeatureClass(const CFeatureClass &) = delete;
    CFeatureClass &operator=(const CFeatureClass &) = delete;

    // Declared: stores the source; reading the layer's field definition comes
    // with the feature classes, so the class never reports itself initialised
    // yet and the answer is false.
    bool Init(FeatureSource *source);
    // Destroys the class once; later calls do nothing.
    void Release();

    FEATUREINFO *GetRecord() const { return m_record; }
    const std::wstring &GetLayerName() const { return m_layerName; }
    const std::wstring &GetLayerSRSWKT() const { return m_layerSrsWkt; }
    // Shared by every feature of the class: the lock guards their values,
    // the event is held reset while one of them hands out a value.
    platform::CriticalSection &GetFeatureLock() { return m_featureLock; }
    platform::Event &GetFeatureEvent() { return m_featureEvent; }

private:
    FEATUREINFO *m_record = nullptr;
    FeatureSource *m_source = nullptr;
    std::wstring m_layerName;
    std::wstring m_layerSrsWkt;
    platform::CriticalSection m_featureLock;
    platform::Event m_featureEvent{true, true};
    bool m_released = false;
};

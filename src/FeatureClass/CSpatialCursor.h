#pragma once

class CFeatureClass;
class FeatureDefn;

// A reader over the features of one class that match a filter. So far the
// members the features use; fetching comes with the cursors.
class CSpatialCursor {
public:
    // Declared: a cursor of the class over the definition it delivers.
    CSpatialCursor(CFeatureClass *featureClass, FeatureDefn *fields)
        : m_class(featureClass), m_fields(fields) {}

    // The fields each feature of the cursor carries, in order.
    FeatureDefn *Fields() const { return m_fields; }
    CFeatureClass *GetFeatureClass() const { return m_class; }

private:
    CFeatureClass *m_class;
    FeatureDefn *m_fields;
};

#pragma once

#include <cstdint>
#include <string>

#include "scene/NodeVisitor.h"

class CMemoryStream;

// Writes the tree section of a project or group file: applied to an item, it
// appends that item's record and, for a group, the records of its subtree.
// Each class writes its own part after its base's, base first; the item is
// locked for the time of its record, a group while its children are written.
class WriteVisitor : public NodeVisitor {
public:
    // The stream belongs to the caller; the version gates fields (the writer
    // of this system always gives the current version).
    WriteVisitor(CMemoryStream &stream, uint32_t version);

    using NodeVisitor::apply;
    long apply(CInfoTreeItem &node) override;
    long apply(CLocation &node) override;
    long apply(CRenderable &node) override;
    long apply(CRenderablePrimitive &node) override;
    long apply(CGroup &node) override;
    long apply(CSceneLayer &node) override;
    long apply(CFeatureLayer &node) override;
    long apply(CImageryLayer &node) override;

    long apply(CPolyline &node) override;
    long apply(C3DPolygon &node) override;
    long apply(CBuilding &node) override;
    long apply(CTerrainModifier &node) override;
    long apply(CRectangle &node) override;
    long apply(CBox &node) override;
    long apply(CPyramid &node) override;
    long apply(CRegularPolygon &node) override;
    long apply(CCylinder &node) override;
    long apply(CCone &node) override;
    long apply(CEllipse &node) override;
    long apply(CArc &node) override;
    long apply(CPipeLine &node) override;
    long apply(CArrow &node) override;
    long apply(C3DArrow &node) override;
    long apply(CSphere &node) override;
    long apply(CEllipsoid &node) override;

    long apply(CModel &node) override;
    long apply(CDynamicObject &node) override;
    long apply(Label &node) override;
    long apply(ImageLabel &node) override;
    long apply(VideoLabel &node) override;
    long apply(OverlayLabel &node) override;
    long apply(CTerrainRoute &node) override;
    long apply(CTerrainVideo &node) override;
    long apply(CDrawArray &node) override;
    long apply(ParticleEffect &node) override;

private:
    void WriteLayer(CInfoTreeItem &layer);
    // A resource path as the packer wants it stored.
    void WritePath(const std::wstring &path);

    CMemoryStream &m_stream;
    uint32_t m_version;
};

#pragma once

#include "core/Export.h"
#include <cstdint>

#include "labels/LabelStructs.h"
#include "scene/CRenderable.h"

// An image (icon) at a point of the scene.
class ORBELUNE_API ImageLabel : public CRenderable {
public:
    static constexpr uint8_t kType = 26;
    ImageLabel() = default;

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    // Declared: the cull pass calls it before culling the label; does nothing yet.
    virtual void updateData() {}

    _ImageLabelStruct GetLabelInfo() const;
    void SetLabelInfo(const _ImageLabelStruct& info);
    // The placement record, source coordinates.
    void GetBasicData(double& x, double& y, double& z, HeightStyleCode& style) const;
    void SetBasicData(double x, double y, double z, HeightStyleCode style);

protected:
    _ImageLabelStruct m_info;
    LabelPlacement m_placement;
};

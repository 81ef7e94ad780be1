#pragma once

#include "core/Export.h"
#include <cstdint>

#include "labels/LabelBase.h"
#include "labels/LabelStructs.h"

// An image (icon) at a point of the scene: a label without text, measured
// in icon pixels. Labels showing the same file share one image.
class ORBELUNE_API ImageLabel : public LabelBase {
public:
    static constexpr uint8_t kType = 26;
    ImageLabel();
    ImageLabel(const _ImageLabelStruct &info, double x, double y, double z, double unused,
               HeightStyleCode style, const wchar_t *description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;

    _ImageLabelStruct GetLabelInfo() const;
    void SetLabelInfo(const _ImageLabelStruct &info);

};

// The renderer's description of an image label at a point.
DistanceScaledTextInfo ImageLabelInfo(const _ImageLabelStruct &image, double x, double y, double z,
                                      HeightStyleCode style);

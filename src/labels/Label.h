#pragma once

#include "core/Export.h"
#include <cstdint>

#include "labels/LabelBase.h"
#include "labels/LabelStructs.h"

// A text, optionally with an icon, at a point of the scene, with a leader
// line down to the ground; sized in metres per label pixel and faded out
// with distance by its renderer.
class ORBELUNE_API Label : public LabelBase {
public:
    static constexpr uint8_t kType = 18;
    Label();
    // (x, y, z) in source coordinates; `unused` is the ground height the
    // factory passes, which the label samples itself.
    Label(const _LabelStruct &info, double x, double y, double z, double unused,
          HeightStyleCode style, const wchar_t *description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;

    _LabelStruct GetLabelInfo() const;
    // Replaces the description; the placement stays.
    void SetLabelInfo(const _LabelStruct &info);
};

#pragma once

#include <cstdint>
#include <vector>

#include "scene/ITask.h"

class CModel;

// The interactive task of interaction mode 14: edits the models that were
// focused when the mode began. The window creates it on entering the mode
// and the object registry deletes it on leaving.
class CModelEditor : public ITask {
public:
    explicit CModelEditor(std::vector<CModel *> models) : m_models(std::move(models)) {}

    const std::vector<CModel *> &GetModels() const { return m_models; }

    // Declared: moving, turning and scaling the models with the mouse joins
    // with the model editor; a message changes nothing yet.
    void OnMessage(RenderView *, uint32_t, uintptr_t, intptr_t) override {}
    // Declared: the editor holds nothing beyond its model list yet.
    void Release() override {}
    // Declared: the axis handles are not drawn yet.
    void Draw() override {}

private:
    std::vector<CModel *> m_models;
};

#pragma once

class CModel;
class IDrawable;

// What the object registry asks of models, which live above the scene. The
// models folder installs its implementation when the engine registers its
// object kinds; until then no model can exist and the registry asks nothing.
class IModelHooks {
public:
    virtual ~IModelHooks() = default;
    // The drawable as a model; null when it is none.
    virtual CModel *AsModel(IDrawable *drawable) const = 0;
    // Builds the sub-models of a model queued for it (render thread).
    virtual void InitializeSubModel(CModel &model) const = 0;
    // Empties the caches all models share.
    virtual void ClearStaticCaches() const = 0;
};

namespace ModelHooks {
void Install(const IModelHooks *hooks);
// Null until the models folder installed its hooks.
const IModelHooks *Installed();
} // namespace ModelHooks

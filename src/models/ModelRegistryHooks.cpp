/*
 * Lets code that knows only IModelHooks recognise models and run CModel's own calls on them.
 */
#include "models/ModelKinds.h"

#include "models/CModel.h"
#include "scene/ModelHooks.h"

namespace {

// The object registry's way to the models.
class ModelRegistryHooks : public IModelHooks {
public:
    CModel *AsModel(IDrawable *drawable) const override { return dynamic_cast<CModel *>(drawable); }
    void InitializeSubModel(CModel &model) const override { model.InitializeSubModel(); }
    void ClearStaticCaches() const override { CModel::ClearStaticCaches(); }
};

} // namespace

void InstallModelRegistryHooks() {
    // Static storage keeps the installed pointer valid after this function returns.
    static const ModelRegistryHooks hooks;
    ModelHooks::Install(&hooks);
}

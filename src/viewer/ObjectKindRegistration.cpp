#include "viewer/ObjectKindRegistration.h"

#include <mutex>

#include "FeatureLayer/FeatureLayerKinds.h"
#include "labels/LabelKinds.h"
#include "models/ModelKinds.h"
#include "primitives/PrimitiveKinds.h"
#include "scene/ObjectKind.h"
#include "scenelayer/SceneLayerKinds.h"
#include "terrain/TerrainKinds.h"

void RegisterObjectKinds() {
    // An explicit call rather than static initialisers: objects of a static
    // archive that nothing references would be dropped with their registration.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterSceneKinds();
        RegisterTerrainKinds();
        RegisterPrimitiveKinds();
        RegisterLabelKinds();
        RegisterModelKinds();
        RegisterSceneLayerKinds();
        RegisterFeatureLayerKinds();
    });
}

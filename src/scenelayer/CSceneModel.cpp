#include "scenelayer/CSceneModel.h"

CSceneModel *CSceneModel::Create(uint8_t type, CSceneLayer *layer, uint64_t id) {
    switch (type) {
    case kBuilding:
        return new CSceneBuilding(layer, id);
    case kWater:
        return new CSceneWater(layer, id);
    case kBillboard:
        return new CSceneBillboard(layer, id);
    default:
        return nullptr;
    }
}

#include "FeatureLayer/FeatureLayerSourceParser.h"

FeatureLayerSourceParser &FeatureLayerSourceParser::Instance() {
    static FeatureLayerSourceParser parser;
    return parser;
}

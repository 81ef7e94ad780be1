// Feeds bytes to the OBJ importer plug-in's reader: the first half as an MTL
// text, the whole as the OBJ text with the materials read. Any crash or
// sanitizer report is a finding, and so is a model whose triangle arrays do
// not match (three corners of positions, normals and coordinates each) or
// whose bounds do not hold its positions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ObjReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *text = reinterpret_cast<const char *>(data);
    std::vector<obj::Material> materials;
    std::string error;
    obj::ParseMtl(text, size / 2, materials, error);
    const obj::Survey survey = obj::SurveyObj(text, size);
    obj::Model model;
    if (!obj::ParseObj(text, size, materials, survey, model, error))
        return 0;
    for (const obj::Group &group : model.groups) {
        const size_t corners = group.positions.size() / 3;
        if (group.positions.size() % 9 != 0 || group.normals.size() != 3 * corners ||
            group.texCoords.size() != 2 * corners)
            std::abort();
        for (size_t i = 0; i < group.positions.size(); ++i) {
            const float v = group.positions[i];
            if (v < model.min[i % 3] || v > model.max[i % 3])
                std::abort();
        }
    }
    return 0;
}

#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Wavefront OBJ and MTL text read from memory into triangles grouped by
// material. Everything is bounds-checked: an index outside the vertices read
// so far, a number that does not parse or a face of more than kMaxCorners
// corners refuses the file with a message; nothing is read beyond `size`.
namespace obj {

struct Material {
    std::string name;
    float diffuse[3] = {1.0f, 1.0f, 1.0f};
    float opacity = 1.0f;
    // As written after map_Kd (options dropped), relative to the MTL file.
    std::string diffuseMap;
};

// Non-indexed triangles of one material: three floats a corner for
// positions and normals, two for texture coordinates (0, 0 where the file
// gives none). Corners without a normal get their face's.
struct Group {
    int material = -1;
    std::vector<float> positions, normals, texCoords;
};

struct Model {
    std::vector<Material> materials;
    std::vector<Group> groups;
    std::vector<std::string> materialLibraries;
    float min[3] = {0, 0, 0}, max[3] = {0, 0, 0};
    bool hasBounds = false;
    size_t TriangleCount() const;
};

inline constexpr int kMaxCorners = 4096;

// What one quick look over an OBJ text finds: the material libraries it
// names (to read before ParseObj) and how much it holds, so that the parse
// makes each array once at its size. The counts are room to make, not a
// check: a damaged text is refused by the parse.
struct Survey {
    std::vector<std::string> materialLibraries;
    size_t positions = 0, texCoords = 0, normals = 0;
    // Triangles after fanning, by the usemtl name they follow ("" before
    // any).
    std::map<std::string, size_t, std::less<>> trianglesByMaterial;
};
Survey SurveyObj(const char *data, size_t size);

// Triangles of the OBJ text. Materials named by usemtl are looked up in
// `materials` (from the libraries read first, see ParseMtl); unknown names
// keep the default material. False with `error` set on damaged input.
bool ParseObj(const char *data, size_t size, const std::vector<Material> &materials,
              const Survey &survey, Model &out, std::string &error);
// The same, surveying the text itself.
bool ParseObj(const char *data, size_t size, const std::vector<Material> &materials, Model &out,
              std::string &error);
// Materials of an MTL text appended to `out`; false on damaged input.
bool ParseMtl(const char *data, size_t size, std::vector<Material> &out, std::string &error);

// Room for `count` floats that are about to be written once, front to back.
// Touching fresh memory page by page is what a large model's import costs
// most (on virtual machines each page fault is dear): arrays of some size
// ask for transparent huge pages where the system has them, and have their
// pages made present in one call rather than faulted in one by one. Both
// are hints; without them the array works as any other.
void ReserveForWriting(std::vector<float> &array, size_t count);

// A file name of the model (library or texture) that stays inside the
// model's folder: relative, no "..", no NUL. Empty when it would leave it.
std::string ContainedRelativePath(const std::string &name);

} // namespace obj

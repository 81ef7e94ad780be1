// The OBJ importer plug-in: static models with MTL materials and textures.
// Files named by a model (material libraries, textures) are read only inside
// the model's folder.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ObjReader.h"
#include "PluginText.h"
#include "models/CModelMesh.h"
#include "models/IFileImporter.h"

namespace {

// Results of the importer (the engine passes them on to its caller).
constexpr int kCannotRead = 1;
constexpr int kDamaged = 2;
constexpr int kNotSupported = 3;
// Larger files are refused: a model is read into memory whole.
constexpr long long kLargestFile = 2LL << 30;

// A regular file mapped read-only: parsed where it lies, without a copy.
class MappedFile {
public:
    explicit MappedFile(const std::string &path) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat info {};
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
            info.st_size <= kLargestFile) {
            // Populated at once: the whole text is read, and page by page
            // its mapping would cost a fault every few pages.
            void *data = mmap(nullptr, size_t(info.st_size), PROT_READ,
                              MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (data != MAP_FAILED) {
                m_data = static_cast<const char *>(data);
                m_size = size_t(info.st_size);
                madvise(data, m_size, MADV_SEQUENTIAL);
            }
        }
        close(fd);
    }
    ~MappedFile() {
        if (m_data)
            munmap(const_cast<char *>(m_data), m_size);
    }
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;
    bool IsOpen() const { return m_data != nullptr; }
    const char *Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    const char *m_data = nullptr;
    size_t m_size = 0;
};

// A name of the model inside its folder, or empty.
std::string Inside(const std::string &folder, const std::string &name) {
    const std::string relative = obj::ContainedRelativePath(name);
    return relative.empty() ? std::string() : folder + relative;
}

uint8_t Byte(float c) {
    return uint8_t(std::lround(std::fmin(std::fmax(c, 0.0f), 1.0f) * 255.0f));
}

CModelMesh *BuildMesh(obj::Model &model, const std::string &folder) {
    auto *mesh = new CModelMesh;
    std::vector<float> positions, normals;
    size_t floats = 0;
    for (const obj::Group &group : model.groups)
        floats += group.positions.size();
    // One material (the common case): its arrays become the mesh's as
    // they are.
    const bool single = model.groups.size() == 1;
    if (single) {
        positions.swap(model.groups[0].positions);
        normals.swap(model.groups[0].normals);
    } else {
        obj::ReserveForWriting(positions, floats);
        obj::ReserveForWriting(normals, floats);
    }
    for (obj::Group &group : model.groups) {
        const size_t groupFloats = single ? positions.size() : group.positions.size();
        if (groupFloats == 0)
            continue;
        auto *part = new CModelSubmesh;
        part->mesh = mesh;
        part->positions = &mesh->positions;
        part->normals = &mesh->normals;
        part->positionOffset = single ? 0 : int(positions.size());
        part->normalOffset = part->positionOffset;
        part->vertexCount = int(groupFloats / 3);
        part->normalCount = part->vertexCount;
        part->layerCount = 1;
        part->wrapFlags = 3;
        if (group.material >= 0 && size_t(group.material) < model.materials.size()) {
            const obj::Material &material = model.materials[size_t(group.material)];
            part->colour = uint32_t(Byte(material.diffuse[0])) |
                           uint32_t(Byte(material.diffuse[1])) << 8 |
                           uint32_t(Byte(material.diffuse[2])) << 16 | 0xFF000000u;
            part->opacity = material.opacity;
            const std::string texture = Inside(folder, material.diffuseMap);
            if (!texture.empty())
                part->textureFileName = plugintext::Widen(texture);
        }
        if (!single) {
            positions.insert(positions.end(), group.positions.begin(), group.positions.end());
            normals.insert(normals.end(), group.normals.begin(), group.normals.end());
        }
        part->coordinates.LoadData(group.texCoords);
        mesh->submeshes.push_back(part);
    }
    mesh->positions.LoadData(positions);
    mesh->normals.LoadData(normals);
    CBoundingBox &box = mesh->boundingBox;
    box.minX = model.min[0], box.minY = model.min[1], box.minZ = model.min[2];
    box.maxX = model.max[0], box.maxY = model.max[1], box.maxZ = model.max[2];
    // Half the largest side, as the engine's boxes measure their radius.
    mesh->radius = 0.5f * std::fmax(box.maxX - box.minX,
                                    std::fmax(box.maxY - box.minY, box.maxZ - box.minZ));
    return mesh;
}

class ObjImporter : public IFileImporter {
public:
    std::wstring getExtension() const override { return L"obj"; }

    int importStatic(const std::wstring &widePath, CModelMesh **mesh) override {
        if (!mesh)
            return kCannotRead;
        const std::string path = plugintext::Narrow(widePath);
        const MappedFile text(path);
        if (!text.IsOpen())
            return kCannotRead;
        const std::string folder = path.substr(0, path.find_last_of('/') + 1);
        std::vector<obj::Material> materials;
        std::string error;
        // One look over the text finds its libraries and sizes its arrays.
        const obj::Survey survey = obj::SurveyObj(text.Data(), text.Size());
        for (const std::string &library : survey.materialLibraries) {
            const std::string mtlPath = Inside(folder, library);
            if (mtlPath.empty())
                continue;
            // A missing or damaged library leaves the default material.
            const MappedFile mtl(mtlPath);
            if (mtl.IsOpen())
                obj::ParseMtl(mtl.Data(), mtl.Size(), materials, error);
        }
        obj::Model model;
        if (!obj::ParseObj(text.Data(), text.Size(), materials, survey, model, error))
            return kDamaged;
        if (model.TriangleCount() == 0)
            return kDamaged;
        *mesh = BuildMesh(model, folder);
        return 0;
    }

    int importAnimated(const std::wstring &, CXObjectImptor **) override { return kNotSupported; }
};

ObjImporter g_importer;

} // namespace

extern "C" __attribute__((visibility("default"))) int onLoad(IFileImporterManager *manager) {
    return manager ? manager->registerImporter(&g_importer, 0) : -1;
}

extern "C" __attribute__((visibility("default"))) void onRelease() {}

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Vector3D.h"

class CalCoreModel;
class CalHardwareModel;
class CalModel;

// One animated Cal3D character: the core model (skeleton, meshes, materials,
// animations), its instance with the animation mixer, and the skinned
// drawing, on the graphics card through the window's skinning program or
// through Cal3D's software renderer. Owned and locked by its character;
// drawing and the hardware data belong to the render thread.
class CSkinModel {
public:
    // Offsets of the GL buffers of the hardware data.
    enum Buffer { kPositions, kWeights, kNormals, kMatrixIndices, kTexCoords, kIndices, kBufferCount };
    // Bones one hardware mesh may use: the program holds three rows a bone.
    static constexpr int kMaxBonesPerMesh = 29;
    // The most vertices drawn with 16-bit indices: the hardware data's limit
    // (a larger character is drawn in software) and the software path's for
    // one submesh (a larger one is drawn with 32-bit indices).
    static constexpr int kMaxShortIndexedVertices = 65535;
    // The mixer is advanced at most this often.
    static constexpr int kMinUpdateMs = 40;

    CSkinModel();
    virtual ~CSkinModel();
    CSkinModel(const CSkinModel &) = delete;
    CSkinModel &operator=(const CSkinModel &) = delete;

    // Chunks from memory; the bytes are read through streams bounded by
    // their length. The mesh and animation loaders answer the new id or -1.
    bool LoadCoreSkeleton(const uint8_t *data, size_t length);
    int LoadCoreMesh(const uint8_t *data, size_t length);
    int LoadCoreAnimation(const uint8_t *data, size_t length);
    // Loads the material and gives material i its own thread, set 0.
    bool LoadCoreMaterial(const uint8_t *data, size_t length);
    // The same from files.
    bool LoadCoreSkeleton(const std::string &file);
    int LoadCoreMesh(const std::string &file);
    int LoadCoreAnimation(const std::string &file);
    bool LoadCoreMaterial(const std::string &file);
    // Skeleton, animation, mesh and material in this order: the model is
    // ready when all four load. A list of another length fails.
    bool LoadFromBuffers(const std::vector<std::vector<uint8_t>> &chunks);
    bool LoadFromFiles(const std::vector<std::string> &files);

    bool IsReady() const { return m_ready; }
    void SetReady(bool ready) { m_ready = ready; }
    // Builds the instance on the loaded core model and starts cycle 0.
    bool CreateInstance();
    // Blends in a looping animation in place of the current one.
    void SetCycle(int id);
    // Plays an animation once, fading in and out over a second.
    void PlayAction(int id);
    // Stops one action, or every action for -1.
    void StopAction(int id);
    // Advances the mixer to `timeMs` when at least kMinUpdateMs passed;
    // answers the milliseconds since the last advance.
    int Update(int timeMs);
    // Render thread: builds the hardware data at the first draw, then draws
    // on the graphics card when possible, else in software.
    void Draw();
    // Render thread: the shared vertex data of this character file. False
    // (nothing written) for a character too large for it.
    bool BuildHardwareModel();

    // The first bone whose box the ray meets, with the point where it does.
    bool PickBone(const kmt::Vector3D &origin, const kmt::Vector3D &direction, kmt::Vector3D &hit,
                  int &boneIndex);
    // Render thread: the bone boxes as white lines, the selected one's
    // corners and faces marked.
    void DrawBoneBoxes(int selectedBone);

    int GetCurrentCycle() const { return m_currentCycle; }
    bool IsHardwareAllowed() const { return m_hardwareAllowed; }
    bool WasHardwareTried() const { return m_hardwareTried; }
    float GetSpareFactor() const { return m_spareFactor; }
    unsigned GetVertexProgram() const { return m_vertexProgram; }
    void SetVertexProgram(unsigned program) { m_vertexProgram = program; }
    const std::wstring &GetName() const { return m_name; }
    void SetName(const std::wstring &name) { m_name = name; }
    void SetFileSet(bool set) { m_fileSet = set; }
    CalCoreModel *GetCoreModel() const { return m_coreModel; }
    CalModel *GetModel() const { return m_model; }
    const unsigned *GetBuffers() const { return m_buffers; }
    // Seconds the mixer has played (0 without an instance).
    float GetAnimationTime() const;

private:
    void CleanUp();
    void DrawHardware();
    void DrawSoftware();

    CalCoreModel *m_coreModel;
    CalModel *m_model = nullptr;
    CalHardwareModel *m_hardwareModel = nullptr;
    bool m_fileSet = false;
    bool m_ready = false;
    bool m_hardwareTried = false;
    bool m_hardwareAllowed = true;
    int m_currentCycle = -1;
    unsigned m_buffers[kBufferCount] = {};
    float m_spareFactor = 1.0f;
    unsigned m_vertexProgram = 0;
    int m_lastUpdate = 0;
    std::wstring m_name;
    // The software path's arrays, sized by the first submesh drawn.
    std::unique_ptr<float[]> m_softVertices;
    std::unique_ptr<float[]> m_softNormals;
    std::unique_ptr<float[]> m_softTexCoords;
    std::unique_ptr<uint16_t[]> m_softFaces;
    int m_softVertexCapacity = 0;
    int m_softFaceCapacity = 0;
};

// The skinning program of one render window: four bones a vertex, 29 bones
// a draw. Made at the window's GL set-up, deleted at its teardown.
class SkinningVertexProgram {
public:
    // False without ARB vertex programs and buffers, or when the driver
    // refuses the program text; true at once when it exists.
    bool Load();
    void Release();
    unsigned Get() const { return m_program; }

private:
    unsigned m_program = 0;
};

// Render thread: frees the hardware data of every character file this
// thread's GL context holds. Called at the window's teardown.
void ReleaseSkinCoreModels();
// Render thread: how many character files have hardware data (tests).
size_t SkinHardwareCacheSize();

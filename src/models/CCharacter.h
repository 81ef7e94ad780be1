#pragma once

#include "core/Export.h"
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/Matrix4D.h"
#include "models/CDynamicObject.h"

class CModelMesh;
class CSkinModel;

// A moving object shown as an animated Cal3D character read from one
// compressed "COL" file (texture, skeleton, mesh, material). The window's
// start-up animations are its cycles; one more can be read from a file at
// run time. Its texture lives in a mesh shared by every character and model
// of the file's name.
class ORBELUNE_API CCharacter : public CDynamicObject {
public:
    static constexpr uint8_t kType = 24;
    static constexpr long kActionFailed = static_cast<long>(0x80004005);

    CCharacter();
    // The file is read by a later SetFileName; `skinningProgram` is the
    // window's program (0: software skinning).
    CCharacter(const kmt::Vector3D &position, const std::wstring &file, double scale,
               HeightStyleCode style, const wchar_t *name, unsigned skinningProgram);
    ~CCharacter() override;

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    void Release() override;
    void Draw() override;
    kmt::Vector3D GetCenter() override;
    float GetBSRadius() override;
    // 0; 0x800403E8 for another extension or a damaged file or texture;
    // 0x800403E9 for an empty name or extension; 0x800403EF when the file
    // cannot be read.
    long SetFileName(const std::wstring &path) override;
    std::wstring GetFileName() const override;
    double GetScaleFactor() const override { return m_scaleFactor; }
    void SetScaleFactor(double scale) override { m_scaleFactor = scale; }

    // Stages a DXT1 texture chunk (12-byte header, then blocks) into the
    // mesh's texture; logs why and answers false for another format, a side
    // above 4096 or one that is not a power of two.
    virtual bool CreateTexture(CModelMesh &mesh, const uint8_t *data, size_t length);
    // Reads an animation file as the animation "user" and makes it the
    // cycle; kActionFailed when it cannot (or it animates more bones than
    // the skeleton has).
    virtual long ActionFromFile(const std::wstring &path);
    virtual void playAction(int id);
    virtual void stopAction(int id);

    // What the picks read, under the character's lock: the box around the
    // first submesh in the model frame (empty until a file was read), and
    // the model frame's rotation and scale in OpenGL column order (its
    // translation zero: the frame stands at GetPosition).
    const CBoundingBox &GetLocalBox() const { return m_boundingBox; }
    bool HasLocalBox() const { return m_boundingBox.minX <= m_boundingBox.maxX; }
    kmt::Matrix4D GetModelMatrix() const;

    // Tests and the draw pass.
    CSkinModel *GetSkinModel() const { return m_skinModel.get(); }
    CModelMesh *GetTextureMesh() const { return m_textureMesh; }

protected:
    void UpdateByTerrain() override;
    void Action(DynamicAction action) override;

private:
    // The east, north and up columns scaled by the scale factor.
    void BuildDrawMatrix(kmt::Vector3D &east, kmt::Vector3D &north, kmt::Vector3D &up) const;
    void DropTextureMesh();
    // The file's chunks into a new skin model; 0 or the code.
    long ReadCharacter(const std::wstring &name);

    kmt::Matrix4D m_drawMatrix;
    std::unique_ptr<CSkinModel> m_skinModel;
    CModelMesh *m_textureMesh = nullptr;
    // The name the texture mesh is shared under (as given).
    std::wstring m_textureMeshName;
    double m_scaleFactor = 1.0;
    std::wstring m_characterFile;
};

// The start-up animations of the "action" package every window loads, for
// the characters: up to six, in the package's order.
namespace CharacterActions {
inline constexpr int kSlots = 6;
void Set(int slot, std::vector<uint8_t> bytes);
void Clear();
// A copy, taken under the table's lock.
std::vector<std::vector<uint8_t>> Get();
} // namespace CharacterActions

#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/CBoundingBox.h"
#include "core/CLockable.h"
#include "core/Matrix4F.h"
#include "core/Ray.h"
#include "core/Vector3D.h"
#include "render/CTexture.h"
#include "render/CVertexBuffer.h"
#include "scene/ManagedObject.h"
#include "scene/MyGUID.h"
#include "scenelayer/CScenePrimitive.h"

class CMemoryStream;
class Intersect2DCircleVisitor;
class Intersect2DPolygonVisitor;
class Intersect3DBoxVisitor;
class Intersect3DFrustumVisitor;
class IntersectSphereVisitor;
class CSceneEntity;
class CSceneLayer;

// A model shared by the entities of a scene layer, held by the layer under
// its id and paged out when unvisited. The model blob names its kind. Its
// primitives' vertices live in three buffers merged over the model: the
// primitives that use the model-wide textures come first, so one call draws
// them all with the CM texture.
class CSceneModel : public ManagedObject, public CLockable {
public:
    // Model types of the model blob.
    static constexpr uint8_t kBuilding = 1;
    static constexpr uint8_t kWater = 2;
    static constexpr uint8_t kBillboard = 3;
    // The only model blob version.
    static constexpr uint8_t kVersion = 1;
    // Texture flags of the model blob: which model-wide entries follow.
    static constexpr uint8_t kHasHB = 1;
    static constexpr uint8_t kHasSM = 2;
    static constexpr uint8_t kHasCM = 4;
    // The largest embedded CM texture and the vertex count range of one
    // primitive.
    static constexpr int32_t kMaxCMBytes = 20971520;
    static constexpr int32_t kMaxVertexCount = 3000000;

    CSceneModel(CSceneLayer *layer, uint64_t id);
    ~CSceneModel() override;
    // Models alive in the process, and models destroyed (paged out or
    // dropped) since it started; the statistics display shows both.
    static int32_t LiveCount();
    static int32_t UnloadedCount();
    CSceneModel(const CSceneModel &) = delete;
    CSceneModel &operator=(const CSceneModel &) = delete;

    // Reads the model record that follows the type byte. False for a record
    // that cannot be a model (a length past the data's end included); the
    // caller deletes the model then.
    virtual bool Read(CMemoryStream &stream, uint8_t version);
    // While this answers true, staging an embedded texture waits for a free
    // staging buffer (the model loader: while it is loading); without it a
    // full staging pool leaves the texture empty.
    void SetStagingWait(std::function<bool()> keepWaiting) { m_keepStaging = std::move(keepWaiting); }
    // Stages an embedded texture block; the texture stays empty for a
    // block it cannot take. False only for a null pointer.
    bool LoadTextureData(CTexture &texture, uint64_t id, const uint8_t *data, uint32_t length);
    // Moves the vertices into the entity's local frame, once, so a model of
    // one entity draws without a model transform of its own.
    void MakeIdentityTransform(CSceneEntity &entity);
    // Memory monitor: hands the model back to its layer; deletes it when
    // the layer lets it go.
    void OnCleanUp() override;

    CSceneLayer *GetLayer() const { return m_layer; }
    uint64_t GetID() const { return m_id; }
    // The kind's model type (1 building, 2 water, 3 billboard).
    virtual uint8_t GetType() const = 0;
    // Bit 0: some primitive's texture carries transparency.
    uint8_t attribute() const { return m_attribute; }

    // The entities that use the model, by GUID (under the layer's model
    // lock): told when the model is evicted.
    void AddUser(const MyGUID &entity) { m_users.push_back(entity); }
    const std::vector<MyGUID> &GetUsers() const { return m_users; }
    const std::vector<MyGUID> &getEntities() const { return m_users; }

    bool IsIdentityTransform() const;
    const std::vector<CScenePrimitive *> &getPrimitives() const { return m_primitives; }
    uint32_t GetPrimitiveCount() const;
    CBoundingBox GetPrimitiveBox(uint32_t index) const;
    CBoundingBox GetBoundingBox() const;
    const CBoundingBox &getBoundingBox() const { return m_box; }
    uint32_t GetSharedVertexCount() const { return m_sharedVertexCount; }
    uint32_t GetOwnVertexCount() const { return m_ownVertexCount; }
    const CVertexBuffer &GetPositions() const { return m_positions; }
    const CVertexBuffer &GetNormals() const { return m_normals; }
    const CVertexBuffer &GetSecondCoordinates() const { return m_second; }
    CTexture &getCMTexture() { return m_cm; }
    CTexture &getHBTexture() { return m_hb; }
    CTexture &getSMTexture() { return m_sm; }

    // The model-wide textures when uploaded, else null; HB and SM ask the
    // texture loader for theirs (nearest first), CM never does.
    CTexture *GetTextureCM(double distance);
    CTexture *GetTextureHB(double distance);
    CTexture *GetTextureSM(double distance);

    // The kinds' drawing, each under the model lock. The base draws nothing.
    virtual void Draw(double, const ColorRGBA &) {}
    virtual void DrawUseCM(double, const ColorRGBA &) {}
    virtual void DrawSketch(bool) {}
    virtual void DrawNoTexture() {}
    virtual void DrawBoundingVolume() {}

    // One primitive's drawing (the entity's parts); the index must be in
    // range.
    void primitiveDraw(uint32_t index, double distance, const ColorRGBA &color);
    void primitiveDrawUseCM(uint32_t index, double distance, const ColorRGBA &color);
    void primitiveDrawNoTexture(uint32_t index, const ColorRGBA *color, bool ownCoordinates,
                                bool outline, bool lit);
    void primitiveDrawSketch(uint32_t index, bool outline);
    void primitiveDrawGhost(uint32_t index);
    void primitiveDrawBoundingVolume(uint32_t index);
    bool availableDrawUseCM(uint32_t index);
    bool primitiveTransparent(uint32_t index) const;
    bool primitiveTextureAvailable(uint32_t index) const;
    // The positions (x, y, z floats) and their vertex count.
    int32_t GetVBPointer(float *&vertices) const;
    // The distinct positions (x, y, z floats, each once, in the order of
    // their first use) and their count. A vertex list repeats every corner
    // for each triangle meeting there (a building's wall panels about five
    // times), and the volume queries judge each point alone, by "any inside"
    // or "all inside": the distinct points give the same verdicts for a
    // fraction of the tests.
    int32_t GetPickPoints(const float *&points);

    // The picks, under the model's lock; a model without vertices is never
    // found. The volume queries place vertex v at rs * v + translation (the
    // rotation and scale of `rs`, its translation unused) and judge the
    // placed vertices by the query's rule; the circle asks the entity where
    // it is drawn. The rays are in model coordinates (unit direction): the
    // nearest triangle's parameter and unit normal; with a limit, a model
    // whose box begins beyond it, or of 9 triangles or fewer, is passed over.
    virtual bool HitTest(Intersect3DFrustumVisitor &v, const kmt::Vector3D &translation,
                         const kmt::Matrix4F &rs);
    virtual bool HitTest(Intersect3DBoxVisitor &v, const kmt::Vector3D &translation,
                         const kmt::Matrix4F &rs);
    virtual bool HitTest(Intersect2DPolygonVisitor &v, const kmt::Vector3D &translation,
                         const kmt::Matrix4F &rs);
    virtual bool HitTest(Intersect2DCircleVisitor &v, CSceneEntity *entity);
    virtual bool HitTest(IntersectSphereVisitor &v, const kmt::Vector3D &translation,
                         const kmt::Matrix4F &rs);
    virtual bool HitTest(const kmt::Ray &ray, float &distance, kmt::Vector3D &normal, float limit);
    virtual bool HitTest(const kmt::Ray &ray, float &distance, kmt::Vector3D &normal);

    // The model of a type (null for a type no kind has).
    static CSceneModel *Create(uint8_t type, CSceneLayer *layer, uint64_t id);

protected:
    // Draws every shared and own vertex from element 0 (positions, and
    // normals when `normals`).
    void DrawAllVertices(bool normals);
    // A texture asked for by distance: uploaded, else queued when empty.
    CTexture *RequestedTexture(CTexture &texture, double distance);

    CSceneLayer *m_layer;
    uint64_t m_id;
    std::vector<MyGUID> m_users;
    uint8_t m_attribute = 0;
    CBoundingBox m_box;
    bool m_identity = false;
    uint32_t m_sharedVertexCount = 0;
    uint32_t m_ownVertexCount = 0;
    CVertexBuffer m_positions{CVertexBuffer::VERTEX};
    CVertexBuffer m_normals{CVertexBuffer::NORMAL};
    CVertexBuffer m_second{CVertexBuffer::TEXCOORD};
    CTexture m_cm;
    CTexture m_hb;
    CTexture m_sm;
    std::vector<CScenePrimitive *> m_primitives;
    std::function<bool()> m_keepStaging;
    // GetPickPoints' list, made at its first use after the positions change
    // (empty until then).
    std::vector<float> m_pickPoints;

private:
    bool ReadModelTexture(CMemoryStream &stream, CTexture &texture, bool anonymous,
                          int32_t maxLength);
    bool ReadPrimitive(CMemoryStream &stream, std::vector<float> &positions,
                       std::vector<float> &normals, std::vector<float> &second);
};

/*
 * Parses a model record into three merged vertex buffers and up to three model-wide textures, then
 * answers drawing, picking and memory clean-up from them. Reading takes two passes: a scan checks
 * the primitive records and totals their vertices, then a second pass builds the primitives. Those
 * using the model-wide textures append straight to the merged arrays, while the others wait in
 * staged arrays and are appended behind them. Embedded texture bytes are staged during the read;
 * HB and SM can be requested later by distance. The entity's lock comes before the model's, which
 * decides where MakeIdentityTransform and OnCleanUp may lock.
 */
#include "scenelayer/CSceneModel.h"

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "platform/quintor/CQuintor.h"
#include "render/RequestQueues.h"
#include "render/TextureFormat.h"
#include "scene/CMemoryStream.h"
#include "scenelayer/CSceneBillboard.h"
#include "scenelayer/CSceneBuilding.h"
#include "scenelayer/CSceneEntity.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/CSceneWater.h"
#include "scenelayer/SceneRequestData.h"

namespace {

// Atomic because the constructor and destructor change the counts without holding a common lock.
std::atomic<int32_t> g_liveModels{0};
std::atomic<int32_t> g_unloadedModels{0};

// How long the reader waits for a free staging buffer before trying again.
constexpr auto kStagingRetry = std::chrono::milliseconds(10);

// The layout of the merged buffers hangs on this test. Scanning, reading and merging must agree on
// it, or the reserved sizes and the recorded offsets stop matching the data.
bool UsesModelTextures(uint8_t type) {
    return type == CScenePrimitive::kWithHB || type == CScenePrimitive::kWithHBAndSM;
}

// True when `count` items of `itemBytes` each are still in the stream.
bool Holds(const CMemoryStream &stream, int64_t count, int64_t itemBytes) {
    // The sign is tested first because a negative product would pass the size comparison. The
    // multiplication is 64-bit, so a count near INT32_MAX times 12 bytes cannot wrap.
    return count >= 0 && count * itemBytes <= int64_t(stream.Remaining());
}

// Skips `count` items of `itemBytes` when the stream holds them.
bool SkipHeld(CMemoryStream &stream, int64_t count, int64_t itemBytes) {
    if (!Holds(stream, count, itemBytes))
        return false;
    // Narrowing comes after the check, when the product is known to be no larger than what the
    // stream has left.
    stream.Skip(int32_t(count * itemBytes));
    return true;
}

// Appends `count` floats read from the stream (already checked to hold them).
void AppendFloats(CMemoryStream &stream, std::vector<float> &out, size_t count) {
    // The old size is kept as an index, not a pointer, because resize may move the storage.
    const size_t start = out.size();
    out.resize(start + count);
    stream.Read(out.data() + start, int32_t(count * sizeof(float)));
}

// Walks the primitive records without keeping anything: every type and
// length is checked, and the vertex totals come back for reserving.
bool ScanPrimitives(CMemoryStream &stream, uint8_t count, uint64_t &total, uint64_t &shared) {
    // After a false return the totals cover just the records before the bad one. A count of zero
    // succeeds with both at zero.
    total = shared = 0;
    for (uint8_t i = 0; i < count; ++i) {
        uint8_t type = 0;
        // The 4 bytes are the colour. ReadPrimitive does not test the type's range again, so this
        // is where a type above 3 is refused.
        if (!SkipHeld(stream, 1, 4) || !stream.ReadValue(type) || type > 3)
            return false;
        if (type != CScenePrimitive::kUntextured) {
            int32_t length = 0;
            // The 9 bytes are the 8-byte texture id and the flags byte. A negative length fails
            // inside SkipHeld.
            if (!SkipHeld(stream, 1, 9) || !stream.ReadValue(length) ||
                !SkipHeld(stream, length, 1))
                return false;
        }
        int32_t n = 0, m = 0;
        // The cap keeps later byte counts within int32_t: 3,000,000 vertices of 12 bytes are
        // 36,000,000 bytes.
        if (!stream.ReadValue(n) || n <= 0 || n > CSceneModel::kMaxVertexCount ||
            !SkipHeld(stream, n, 12) || !stream.ReadValue(m))
            return false;
        // Normals follow when m equals n. With n = 6 and m = 6, 72 bytes are skipped; with m = 0
        // nothing is, and an own-texture or untextured primitive gets computed normals later. The
        // shared kinds must bring their own.
        if (m == n) {
            if (!SkipHeld(stream, n, 12))
                return false;
        } else if (UsesModelTextures(type)) {
            return false;
        }
        uint8_t coordinates = 0;
        if (!stream.ReadValue(coordinates) || (coordinates && !SkipHeld(stream, n, 8)))
            return false;
        // Second coordinates have no presence flag: the shared kinds must carry them, after the
        // optional first set.
        if (UsesModelTextures(type) && !SkipHeld(stream, n, 8))
            return false;
        total += uint64_t(n);
        if (UsesModelTextures(type))
            shared += uint64_t(n);
    }
    return true;
}

// One flat normal per whole triangle; vertices past the last whole
// triangle get zero normals so normals stay aligned with positions.
void AppendFlatNormals(const float *positions, uint32_t n, std::vector<float> &normals) {
    // With n = 7, whole is 6: two triangles get a computed normal and the seventh vertex gets (0,
    // 0, 0).
    const uint32_t whole = n - n % 3;
    for (uint32_t v = 0; v < whole; v += 3) {
        const float *p = positions + size_t(v) * 3;
        const kmt::Vector3D p0(p[0], p[1], p[2]), p1(p[3], p[4], p[5]), p2(p[6], p[7], p[8]);
        // The vertex order sets the side the normal points to: (0,0,0), (1,0,0), (0,1,0) gives
        // (0,0,1), and swapping the last two turns it round.
        kmt::Vector3D normal = (p1 - p0) ^ (p2 - p0);
        // A triangle with no area has a zero cross product. It stays zero, since normalizing would
        // divide by its length.
        if (normal.Length() > 0)
            normal.Normalize();
        for (int k = 0; k < 3; ++k) {
            normals.push_back(float(normal.x));
            normals.push_back(float(normal.y));
            normals.push_back(float(normal.z));
        }
    }
    normals.resize(normals.size() + size_t(n - whole) * 3, 0.0f);
}

} // namespace

CSceneModel::CSceneModel(CSceneLayer *layer, uint64_t id) : m_layer(layer), m_id(id) {
    // Two floats per vertex, matching the pairs Read collects for this buffer.
    m_second.SetType(CVertexBuffer::TEXCOORD, 2);
    ++g_liveModels;
}

CSceneModel::~CSceneModel() {
    m_cm.Release();
    m_hb.Release();
    m_sm.Release();
    // The model owns its primitives. They go here, in the destructor's body, while the member
    // buffers that some of them point to still exist.
    for (CScenePrimitive *primitive : m_primitives)
        delete primitive;
    --g_liveModels;
    ++g_unloadedModels;
}

int32_t CSceneModel::LiveCount() {
    return g_liveModels.load();
}

int32_t CSceneModel::UnloadedCount() {
    return g_unloadedModels.load();
}

// The caller owns the result and must still call Read to fill it.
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

// An entry is an id, a byte length and that many bytes. With no bytes, a non-zero id creates an
// empty texture that can be requested later, and a zero id leaves the texture untouched; both
// count as success.
bool CSceneModel::ReadModelTexture(CMemoryStream &stream, CTexture &texture, bool anonymous,
                                   int32_t maxLength) {
    uint64_t id = 0;
    int32_t length = 0;
    if (!stream.ReadValue(id) || !stream.ReadValue(length))
        return false;
    if (length < 0 || length > maxLength || !Holds(stream, length, 1))
        return false;
    if (length > 0) {
        if (!(anonymous ? texture.Create(true) : texture.Create(id, true)))
            return false;
        // The result is ignored on purpose of the format: a block that cannot be staged leaves the
        // texture empty but does not spoil the record. The skip uses the stated length, so the
        // next field is found either way.
        LoadTextureData(texture, id, stream.GetData() + stream.Tell(), uint32_t(length));
        stream.Skip(length);
    } else if (id != 0 && !texture.Create(id, false)) {
        return false;
    }
    return true;
}

bool CSceneModel::Read(CMemoryStream &stream, uint8_t version) {
    ScopedLock lock(*this);
    if (version != kVersion)
        return false;
    uint8_t flags = 0;
    if (!stream.ReadValue(flags))
        return false;
    // The entries come in the order CM, HB, SM, which is not the order of their flag bits. Reading
    // them otherwise would misplace everything after them.
    if ((flags & kHasCM) && !ReadModelTexture(stream, m_cm, true, kMaxCMBytes))
        return false;
    if ((flags & kHasHB) && !ReadModelTexture(stream, m_hb, false, INT32_MAX))
        return false;
    // This entry has no embedded bytes. The second value is read to step past it, and the pixels
    // can come by request under the id.
    if (flags & kHasSM) {
        uint64_t id = 0;
        int32_t unused = 0;
        if (!stream.ReadValue(id) || !stream.ReadValue(unused))
            return false;
        if (id != 0 && !m_sm.Create(id, false))
            return false;
    }
    uint8_t count = 0;
    if (!stream.ReadValue(count))
        return false;
    // The scan moves the stream, so the start is kept for the second pass. No primitive is created
    // and no vertex room reserved until the scan has accepted the records.
    const int32_t first = stream.Tell();
    uint64_t total = 0, shared = 0;
    if (!ScanPrimitives(stream, count, total, shared))
        return false;
    stream.Seek(first);

    std::vector<float> positions, normals, second;
    positions.reserve(size_t(total) * 3);
    normals.reserve(size_t(total) * 3);
    second.reserve(size_t(shared) * 2);
    // Emptied first so that the box grows from the vertices alone. It stays invalid for a model
    // with no primitives.
    m_box.MakeInvalid();
    for (uint8_t i = 0; i < count; ++i)
        if (!ReadPrimitive(stream, positions, normals, second))
            return false;
    // Own vertices can be placed once the shared ones are complete. For primitives of 6 shared, 3
    // own and 3 shared vertices, the shared ones start at floats 0 and 18 and the own one at 27.
    for (CScenePrimitive *primitive : m_primitives) {
        if (UsesModelTextures(primitive->m_type))
            continue;
        primitive->m_positions = &m_positions;
        primitive->m_normals = &m_normals;
        // The offset counts floats, not vertices. It serves the normals too, because both arrays
        // gain three floats per vertex.
        primitive->m_firstVertex = uint32_t(positions.size());
        positions.insert(positions.end(), primitive->m_stagedPositions.begin(),
                         primitive->m_stagedPositions.end());
        normals.insert(normals.end(), primitive->m_stagedNormals.begin(),
                       primitive->m_stagedNormals.end());
        // Swapping with an empty vector gives the memory back; clear() would keep the capacity for
        // the model's lifetime.
        std::vector<float>().swap(primitive->m_stagedPositions);
        std::vector<float>().swap(primitive->m_stagedNormals);
        m_ownVertexCount += primitive->m_vertexCount;
    }
    m_positions.LoadData(positions);
    // The pick list derives from the positions, so it is dropped whenever they are replaced.
    m_pickPoints.clear();
    m_normals.LoadData(normals);
    m_second.LoadData(second);
    return true;
}

bool CSceneModel::ReadPrimitive(CMemoryStream &stream, std::vector<float> &positions,
                                std::vector<float> &normals, std::vector<float> &second) {
    auto *primitive = new CScenePrimitive(m_layer, this);
    // Listed before parsing, so that after an early false return the model's destructor still
    // frees it.
    m_primitives.push_back(primitive);
    // These reads go unchecked because ScanPrimitives has already walked the same bytes.
    stream.Read(primitive->m_color, 4);
    stream.ReadValue(primitive->m_type);
    const uint8_t type = primitive->m_type;
    if (type != CScenePrimitive::kUntextured) {
        uint64_t id = 0;
        int32_t length = 0;
        stream.ReadValue(id);
        stream.ReadValue(primitive->m_textureFlags);
        if (primitive->m_textureFlags & 1)
            m_attribute |= 1;
        stream.ReadValue(length);
        if (length < 0 || !Holds(stream, length, 1))
            return false;
        if (length > 0) {
            if (!primitive->m_texture.Create(id, true))
                return false;
            LoadTextureData(primitive->m_texture, id, stream.GetData() + stream.Tell(),
                            uint32_t(length));
            stream.Skip(length);
        } else if (id != 0 && !primitive->m_texture.Create(id, false)) {
            return false;
        }
    }
    int32_t n = 0;
    if (!stream.ReadValue(n) || n <= 0 || n > kMaxVertexCount || !Holds(stream, n, 12))
        return false;
    primitive->m_vertexCount = uint32_t(n);
    const bool shared = UsesModelTextures(type);
    // A shared primitive's offsets are the array sizes before its own data is appended, so this
    // must precede AppendFloats. The other kinds get nulls until Read has placed them.
    if (shared)
        primitive->Init(&m_positions, &m_normals, uint32_t(positions.size()), &m_second,
                        uint32_t(second.size()));
    else
        primitive->Init(nullptr, nullptr, 0, nullptr, 0);
    std::vector<float> &ownPositions = shared ? positions : primitive->m_stagedPositions;
    std::vector<float> &ownNormals = shared ? normals : primitive->m_stagedNormals;
    // The shared array may already hold earlier primitives. Starting here keeps their vertices out
    // of this primitive's box and computed normals.
    const size_t start = ownPositions.size();
    AppendFloats(stream, ownPositions, size_t(n) * 3);
    primitive->m_box.MakeInvalid();
    for (size_t v = start; v < ownPositions.size(); v += 3) {
        const kmt::Vector3D p(ownPositions[v], ownPositions[v + 1], ownPositions[v + 2]);
        m_box.Combine(p);
        primitive->m_box.Combine(p);
    }
    int32_t m = 0;
    if (!stream.ReadValue(m))
        return false;
    if (m == n) {
        if (!Holds(stream, n, 12))
            return false;
        AppendFloats(stream, ownNormals, size_t(n) * 3);
    } else if (shared) {
        return false;
    } else {
        AppendFlatNormals(ownPositions.data() + start, uint32_t(n), ownNormals);
    }
    uint8_t coordinates = 0;
    if (!stream.ReadValue(coordinates))
        return false;
    if (coordinates) {
        if (!Holds(stream, n, 8))
            return false;
        // An untextured primitive may still carry coordinates. They are stepped over to keep the
        // stream in line for the next record.
        if (type != CScenePrimitive::kUntextured) {
            std::vector<float> own(size_t(n) * 2);
            stream.Read(own.data(), int32_t(own.size() * sizeof(float)));
            primitive->m_ownCoordinates.LoadData(own);
        } else {
            stream.Skip(n * 8);
        }
    }
    if (shared) {
        if (!Holds(stream, n, 8))
            return false;
        // Two floats here for three in positions: a primitive starting at vertex 6 has position
        // offset 18 and second offset 12.
        AppendFloats(stream, second, size_t(n) * 2);
        m_sharedVertexCount += uint32_t(n);
    }
    return true;
}

// The block passes through checks of its header, format, sides and length before staging. A true
// result does not mean the texture was staged; its state tells that.
bool CSceneModel::LoadTextureData(CTexture &texture, uint64_t, const uint8_t *data,
                                  uint32_t length) {
    ScopedLock lock(*this);
    if (!data)
        return false;
    uint32_t glFormat = 0;
    int width = 0, height = 0;
    if (!CQuintor::Instance().GetEmbeddedTextureInfo(data, length, glFormat, width, height))
        return true;
    uint8_t code = 0;
    switch (glFormat) {
    case CQuintor::kDXT1:
        code = kTextureDXT1;
        break;
    case CQuintor::kDXT3:
        code = kTextureDXT3;
        break;
    case CQuintor::kDXT5:
        code = kTextureDXT5;
        break;
    default:
        return true;
    }
    // For 256, 256 & 255 is 0 and the side passes; for 384, 384 & 383 is 256 and it fails. Zero
    // needs the separate test because its masked value is also 0.
    const auto powerOfTwo = [](int side) { return side > 0 && (side & (side - 1)) == 0; };
    // A side of 4096 is a power of two but cannot be keyed by the texture
    // cache: it stays empty like any unsupported size.
    if (!powerOfTwo(width) || !powerOfTwo(height) || width > kMaxTextureSide ||
        height > kMaxTextureSide)
        return true;
    const size_t pixels = length - CQuintor::kEmbeddedHeaderBytes;
    // A block with too few bytes is left out; surplus bytes are accepted and passed on with the
    // rest.
    if (pixels < TextureDataBytes(width, height, code))
        return true;
    const uint8_t *chain = data + CQuintor::kEmbeddedHeaderBytes;
    // Staging is full only for a while: the render thread's uploads free
    // its buffers. A loader told to stop gives up, and so does a reader
    // that cannot wait (no loader behind it).
    while (!texture.LoadData(width, height, code, chain, int(pixels), nullptr)) {
        // A state other than empty means that waiting would not help. The callback is tested
        // before the call because calling an empty std::function throws.
        if (texture.GetState() != kTextureEmpty || !m_keepStaging || !m_keepStaging())
            break;
        std::this_thread::sleep_for(kStagingRetry);
    }
    return true;
}

// The distance is unused: Read creates this texture without an id, so there is nothing to request
// it by.
CTexture *CSceneModel::GetTextureCM(double) {
    ScopedLock lock(*this);
    return m_cm.GetState() == kTextureUploaded ? &m_cm : nullptr;
}

CTexture *CSceneModel::RequestedTexture(CTexture &texture, double distance) {
    ScopedLock lock(*this);
    if (texture.GetState() == kTextureUploaded)
        return &texture;
    // The caller gets null now and can ask again in a later frame. WouldAccept comes first so that
    // no request is allocated for a queue that would turn it away.
    if (texture.GetID() != 0 && texture.GetState() == kTextureEmpty &&
        TextureRequestQueue.WouldAccept(distance))
        TextureRequestQueue.Push(distance, new TextureRequestData(m_layer, texture.GetID()));
    return nullptr;
}

CTexture *CSceneModel::GetTextureHB(double distance) {
    return RequestedTexture(m_hb, distance);
}

CTexture *CSceneModel::GetTextureSM(double distance) {
    return RequestedTexture(m_sm, distance);
}

bool CSceneModel::IsIdentityTransform() const {
    ScopedLock lock(*this);
    return m_identity;
}

uint32_t CSceneModel::GetPrimitiveCount() const {
    ScopedLock lock(*this);
    return uint32_t(m_primitives.size());
}

CBoundingBox CSceneModel::GetPrimitiveBox(uint32_t index) const {
    ScopedLock lock(*this);
    // An index past the end yields a default box, unlike the primitive drawing calls, which need a
    // valid index.
    return index < m_primitives.size() ? m_primitives[index]->getBoundingBox() : CBoundingBox();
}

CBoundingBox CSceneModel::GetBoundingBox() const {
    ScopedLock lock(*this);
    return m_box;
}

int32_t CSceneModel::GetVBPointer(float *&vertices) const {
    ScopedLock lock(*this);
    // The pointer outlives the lock taken here, and MakeIdentityTransform may replace the vertices
    // afterwards. A caller that must exclude this has to hold the model's lock while using it.
    vertices = const_cast<float *>(m_positions.GetPointer());
    return m_positions.GetCount() / 3;
}

// Builds the list on first use by sorting vertex indices, marking the first of each run of equals,
// then copying the marked ones in index order. Vertices A B C A C D give A B C D. The returned
// pointer lasts until the list is cleared.
int32_t CSceneModel::GetPickPoints(const float *&points) {
    ScopedLock lock(*this);
    const float *vertices = m_positions.GetPointer();
    const uint32_t count = vertices ? uint32_t(m_positions.GetCount() / 3) : 0;
    if (m_pickPoints.empty() && count > 0) {
        // Equal bit patterns are one point (a NaN vertex too: its verdict is
        // the same each time); the first use keeps its place.
        auto bits = [&](uint32_t i) {
            // Comparing bits as integers gives a consistent order even with NaN, which would break
            // a float sort. The order itself means nothing; it just brings equals together. 0.0
            // and -0.0 count as different points.
            std::array<uint32_t, 3> b;
            std::memcpy(b.data(), vertices + 3 * size_t(i), sizeof(b));
            return b;
        };
        std::vector<uint32_t> order(count);
        for (uint32_t i = 0; i < count; ++i)
            order[i] = i;
        // Stability matters: among equal vertices the lowest index comes first in its run, and
        // that is the one marked as first use.
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return bits(a) < bits(b); });
        std::vector<uint8_t> first(count, 0);
        for (uint32_t k = 0; k < count; ++k)
            first[order[k]] = k == 0 || bits(order[k]) != bits(order[k - 1]);
        for (uint32_t i = 0; i < count; ++i)
            if (first[i])
                m_pickPoints.insert(m_pickPoints.end(), vertices + 3 * size_t(i),
                                    vertices + 3 * size_t(i) + 3);
    }
    points = m_pickPoints.data();
    return int32_t(m_pickPoints.size() / 3);
}

void CSceneModel::MakeIdentityTransform(CSceneEntity &entity) {
    // The entity's values first: its lock comes before the model's, and
    // its radius is written only after the model's lock is let go.
    const kmt::Matrix4F rs = entity.GetRSMatrix();
    const kmt::Vector3D translate = entity.GetTranslate();
    const double entityRadius = entity.GetRadius();
    double radius = 0.0;
    {
        ScopedLock lock(*this);
        // Moving the vertices twice would apply the entity's placement twice, so later calls leave
        // the model and the entity's radius alone.
        if (m_identity)
            return;
        // The upper half of the model id is the code the projection needs: 0x0000000500000007
        // gives 5.
        const uint32_t code = uint32_t(m_id >> 32);
        kmt::Vector3D w0 = translate;
        ProjectedToWorld(w0, code);
        // The local x axis is found by projecting a second point and taking the difference. The
        // minimum step of 100 keeps the points apart even when the entity's radius is 0.
        kmt::Vector3D x = translate + kmt::Vector3D(entityRadius > 100.0 ? entityRadius : 100.0, 0, 0);
        ProjectedToWorld(x, code);
        x = x - w0;
        x.Normalize();
        kmt::Vector3D up = w0;
        up.Normalize();
        kmt::Vector3D y = up ^ x;
        y.Normalize();
        // Rows of the inverse of the matrix with columns X, Y, U.
        const double det = x.Dot(y ^ up);
        // X and up need not be at right angles, so a transpose would not invert the frame. Each
        // row gives 1 with its own axis and 0 with the other two: r0.Dot(x) is det / det, while
        // r0.Dot(y) and r0.Dot(up) vanish.
        const kmt::Vector3D r0 = (y ^ up) / det, r1 = (up ^ x) / det, r2 = (x ^ y) / det;
        std::vector<float> vertices(m_positions.GetPointer(),
                                    m_positions.GetPointer() + m_positions.GetCount());
        m_box.MakeInvalid();
        for (size_t i = 0; i + 2 < vertices.size(); i += 3) {
            const double vx = vertices[i], vy = vertices[i + 1], vz = vertices[i + 2];
            kmt::Vector3D p(rs.m[0] * vx + rs.m[4] * vy + rs.m[8] * vz,
                            rs.m[1] * vx + rs.m[5] * vy + rs.m[9] * vz,
                            rs.m[2] * vx + rs.m[6] * vy + rs.m[10] * vz);
            p = p + translate;
            ProjectedToWorld(p, code);
            // The origin is subtracted in double, before the values become floats. Near 6,000,000
            // a float moves in steps of 0.5, so narrowing first could lose detail.
            const kmt::Vector3D w = p - w0;
            const kmt::Vector3D local(r0.Dot(w), r1.Dot(w), r2.Dot(w));
            vertices[i] = float(local.x);
            vertices[i + 1] = float(local.y);
            vertices[i + 2] = float(local.z);
            // The box takes the values after rounding to float, so it encloses the vertices as
            // stored.
            m_box.Combine(kmt::Vector3D(vertices[i], vertices[i + 1], vertices[i + 2]));
        }
        m_positions.LoadData(vertices);
        m_pickPoints.clear();
        m_positions.SetNeedUpload(true);
        // Comes after LoadData so that the primitives' boxes follow the moved vertices.
        for (CScenePrimitive *primitive : m_primitives)
            primitive->UpdateBounding();
        // Set under the same lock as the new vertices, so a reader taking the lock sees both
        // changes or neither.
        m_identity = true;
        radius = m_box.Radius();
    }
    ScopedLock entityLock(entity);
    entity.setRadius(float(radius));
}

// Without a layer, or when the layer keeps the model, nothing is freed. After the deletion no
// member may be touched, so it is the last step.
void CSceneModel::OnCleanUp() {
    // The layer tells the model's entities, which takes their locks: the
    // model's own lock must not be held then (entity before model).
    if (m_layer && m_layer->RemoveModel(this))
        delete this;
}

void CSceneModel::primitiveDraw(uint32_t index, double distance, const ColorRGBA &color) {
    // The lock is held through the drawing, so MakeIdentityTransform cannot swap the vertices
    // midway. The other primitive drawing calls below follow the same rule.
    ScopedLock lock(*this);
    m_primitives[index]->Draw(distance, color);
}

void CSceneModel::primitiveDrawUseCM(uint32_t index, double distance, const ColorRGBA &color) {
    ScopedLock lock(*this);
    m_primitives[index]->DrawUseCM(distance, color);
}

void CSceneModel::primitiveDrawNoTexture(uint32_t index, const ColorRGBA *color,
                                         bool ownCoordinates, bool outline, bool lit) {
    ScopedLock lock(*this);
    m_primitives[index]->DrawNoTexture(color, ownCoordinates, outline, lit);
}

void CSceneModel::primitiveDrawSketch(uint32_t index, bool outline) {
    ScopedLock lock(*this);
    m_primitives[index]->DrawSketch(outline);
}

void CSceneModel::primitiveDrawGhost(uint32_t index) {
    ScopedLock lock(*this);
    m_primitives[index]->DrawGhost();
}

void CSceneModel::primitiveDrawBoundingVolume(uint32_t index) {
    ScopedLock lock(*this);
    m_primitives[index]->DrawBoundingVolume();
}

bool CSceneModel::availableDrawUseCM(uint32_t index) {
    ScopedLock lock(*this);
    // Both halves are needed: coordinates to map the CM texture and the texture itself uploaded.
    // GetTextureCM takes the lock again, which relies on the lock being re-entrant.
    return m_primitives[index]->HasSecondCoordinates() && GetTextureCM(0.0) != nullptr;
}

bool CSceneModel::primitiveTransparent(uint32_t index) const {
    ScopedLock lock(*this);
    // An index out of range answers false, as it does in primitiveTextureAvailable.
    return index < m_primitives.size() && m_primitives[index]->GetTexture().IsTransparent();
}

bool CSceneModel::primitiveTextureAvailable(uint32_t index) const {
    ScopedLock lock(*this);
    return index < m_primitives.size() && m_primitives[index]->GetTexture().Available();
}

// Takes no lock itself, so the caller must hold the model's. One call covers the merged range
// because own vertices directly follow the shared ones: 9 shared and 3 own make a count of 12,
// four triangles.
void CSceneModel::DrawAllVertices(bool normals) {
    const GLsizei count = GLsizei(m_sharedVertexCount + m_ownVertexCount);
    m_positions.Enable(0);
    if (normals)
        m_normals.Enable(0);
    glDrawArrays(GL_TRIANGLES, 0, count);
    CurrentFrame().drawnVertices += uint64_t(count);
    if (normals)
        m_normals.Disable();
    m_positions.Disable();
}

#pragma once

#include "core/Export.h"
#include <cstdint>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "FeatureLayer/CFeatureBlockLinker.h"
#include "FeatureLayer/CFeatureStyle.h"
#include "FeatureLayer/FieldType.h"
#include "core/Ray.h"
#include "picking/IntersectRayVisitor.h"

#include "core/PendingRequestCounter.h"
#include "platform/sync/CriticalSection.h"
#include "scene/CInfoTreeItem.h"
#include "scene/IDrawable.h"
#include "scene/ManagedObject.h"
class CFeatureBlock;
class CFeatureClass;
class FeatureSource;
class CMemoryStream;
class ISceneWindow;
class LocalLayerSource;
class CGeometryProxy;
class CullVisitor;
class Intersect2DCircleVisitor;
class Intersect2DPolygonVisitor;
class Intersect3DBoxVisitor;
class Intersect3DFrustumVisitor;
class IntersectSphereVisitor;
class IntersectViewRayVisitor;
struct FEATUREINFO;

// Where the terrain's heights changed: a square given by its centre and
// half-size, in the units of the cells' squares (degrees for local layers).
struct AltitudeChangeRegion {
    double longitude = 0.0;
    double latitude = 0.0;
    double halfSize = 0.0;
};

// A vector layer split into blocks and styled by its style document.
class ORBELUNE_API CFeatureLayer : public CInfoTreeItem, public ManagedObject, public IDrawable {
public:
    static constexpr uint8_t kType = 34;
    CFeatureLayer();
    // A layer of the window's scene over a record (counted by the caller),
    // before it is connected. `servedRecord`: the record is the one the
    // data engine returned for the layer.
    CFeatureLayer(ISceneWindow *scene, FEATUREINFO *info, const std::wstring &layerInfo,
                  const std::wstring &password, bool servedRecord);

    // A connected layer over a layer-info string: local sources through the
    // layer source parser, the others through the data engine. Null (with
    // 0x800403E8) only when the coordinate-system chooser was cancelled;
    // otherwise the layer, with the code of its connection.
    static CFeatureLayer *Create(ISceneWindow *scene, const std::wstring &layerInfo,
                                 const std::wstring &password, const std::wstring &wkt,
                                 long &code);
    // A layer over an opened feature class; null when none can be made.
    static CFeatureLayer *Create(ISceneWindow *scene, CFeatureClass *featureClass,
                                 const std::wstring &wkt, long &code);
    // The project record: version, layer info, password, projection, style,
    // visible mask. Returns the bytes written.
    int32_t Save(CMemoryStream &stream);
    // A layer from its project record; null with the failure listed with
    // the resource packer.
    static CFeatureLayer *Load(ISceneWindow *scene, CMemoryStream &stream, long &code);
    // The record's style and mask; returns the bytes read.
    int32_t Load(CMemoryStream &stream, uint8_t version);
    // The extent of the record (native units); 0x80004005 (outputs
    // untouched) for a layer without one.
    long GetExtent(double *west, double *north, double *east, double *south) const;
    // The feature class of the layer, made on first use. Throws its failure
    // as a long: 0x800407D6 without a record, 0x800407D7 without a source.
    CFeatureClass *GetFeatureClass();
    // Leaves the scene: no more culls, loads or scans; draped blocks leave
    // the terrain overlay.
    void Release() override;
    int32_t GetFeatureId() const { return m_featureId; }
    // The window whose scene the layer's blocks are built for.
    ISceneWindow *GetScene() const { return m_scene; }
    void SetScene(ISceneWindow *scene) { m_scene = scene; }
    // Deletes the blocks it holds.
    ~CFeatureLayer() override;
    CFeatureLayer(const CFeatureLayer &) = delete;
    CFeatureLayer &operator=(const CFeatureLayer &) = delete;

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    // Blocks draw themselves.
    void Draw() override {}
    // Destroys the released layer.
    void OnCleanUp() override;
    // Only a released layer whose loader requests are all gone, five frames
    // after its release: a loader or a frame may still be working for it.
    bool CanCleanUp() override;
    // Counts the layer's live loader requests.
    PendingRequestCounter &GetPendingRequests() { return m_pendingRequests; }
    bool HasVisibleMask() const override { return true; }
    // A changed mask drapes the layer's ground-clamped blocks (mask not 0)
    // or takes them out of the terrain overlay (mask 0).
    void SetVisibleMask(uint8_t mask) override;
    uint8_t GetVisibleMask() const override { return m_visibleMask; }
    // The view's pass over the grid: visible cells without a block are
    // requested by eye distance, loaded blocks are stamped and queued. False
    // for a released layer, one the view's mask does not show or one
    // without style.
    bool Cull(CullVisitor &visitor);

    // The layer's geometries a visitor query finds, under the layer's lock:
    // every loaded block whose cell sphere may meet the query answers it
    // (volume queries append "layer id/feature id" to the visitor's hit ids,
    // the view ray records through AddNearHit). A visitor mask without a bit
    // of the layer's visible mask finds nothing; a mask of 0 ignores it.
    void PickGeometryProxy(Intersect2DCircleVisitor &visitor);
    void PickGeometryProxy(Intersect2DPolygonVisitor &visitor);
    void PickGeometryProxy(Intersect3DBoxVisitor &visitor);
    void PickGeometryProxy(Intersect3DFrustumVisitor &visitor);
    void PickGeometryProxy(IntersectSphereVisitor &visitor);
    void PickGeometryProxy(IntersectViewRayVisitor &visitor);
    // The proxy of a feature whose block is loaded (kept for the layer's
    // life once made); null for a feature no loaded block holds.
    CGeometryProxy *GetGeometryProxy(unsigned featureId);
    // World position of a feature; the zero vector while its block is not
    // loaded.
    kmt::Vector3D GetGeometryPosEP(unsigned featureId);
    // Focus: the blocks draw focused features highlighted.
    void AddFocus(unsigned featureId);
    void AddFocus(const unsigned *ids, size_t count);
    void ClearFocus();
    // Deselecting clears the focus; selecting does nothing.
    void SetSelectState(bool selected) override;
    // The features a ray meets, nearest first: mode 0 the nearest only, 1
    // all, each as its proxy; `nearest` keeps the smallest distance found.
    // A mask of 0 ignores the visible mask.
    void PickGeometryProxy(kmt::Ray ray, std::vector<IntersectRayVisitor::IntersectObject> &hits,
                           float &nearest, uint8_t mode, uint8_t mask);
    // The key is a feature id in decimal; false when it is not a number.
    bool FindPart(const std::string &key, Object *&part) override;
    // The new state of the terrain display switch: every loaded block
    // refines its heights again.
    void SetDEMMode(bool shown);
    bool GetDEMMode() const { return m_demMode; }
    // The terrain's heights changed in a region: the loaded blocks whose
    // cell square overlaps it (touching counts) are stamped and refine their
    // heights again.
    void UpdateAltitude(const AltitudeChangeRegion &region);

    // Block states of the layer's grid cells.
    static constexpr uint8_t kBlockNotRequested = 0;
    static constexpr uint8_t kBlockLoading = 1;
    static constexpr uint8_t kBlockLoaded = 2;
    static constexpr uint8_t kBlockFailed = 4;
    static constexpr uint8_t kBlockUnknown = 255;
    // The state of a cell of the grid; kBlockUnknown for an id the grid does
    // not hold. Setting the state of such an id changes nothing.
    uint8_t GetBlockState(uint64_t blockId) const;
    void SetBlockState(uint64_t blockId, uint8_t state);
    // Publishes a block in its cell and takes it over; false (the caller
    // keeps and deletes it) when the grid has no such cell or no block is
    // given. A block the cell held before (built under an older style) is
    // unlinked from the layer and the terrain overlay but not deleted: a
    // frame may still draw it, so the memory monitor reclaims it later.
    bool AddBlock(uint64_t blockId, CFeatureBlock *block);
    bool HasBlock(uint64_t blockId) const;
    // Unpublishes the cell's block without deleting it (the block's own
    // clean-up calls it) and returns the cell to state 0; false when the
    // cell holds no block, or (`only` given) holds another block.
    bool RemoveBlock(int64_t blockId, const CFeatureBlock *only = nullptr);

    // The local source's state; null for a served layer.
    LocalLayerSource *GetLocalSource() const { return m_localSource.get(); }
    void SetLocalSource(std::unique_ptr<LocalLayerSource> source);
    // The geometry kind (GeometryKind) and the source's layer count.
    uint8_t GetGeometryType() const { return m_geometryType; }
    void SetGeometryType(uint8_t kind) { m_geometryType = kind; }
    int32_t GetSourceLayerCount() const { return m_sourceLayerCount; }
    void SetSourceLayerCount(int32_t count) { m_sourceLayerCount = count; }
    // Replaces the grid: every cell not requested, no block.
    void SetBlockGrid(const std::vector<CFeatureBlockLinker> &cells);
    // Enters one more cell, not requested; false when its id is taken.
    bool AddBlockCell(const CFeatureBlockLinker &cell);
    // The cell of an id; false when the grid has none.
    bool FindBlockCell(int64_t blockId, CFeatureBlockLinker &cell) const;
    size_t GetBlockCount() const;
    // Reads the style document into the style tree; false (the text kept,
    // no style, the grid unchanged) when it gives no style. A new style
    // sends every cell to be loaded again. Style reader errors pass on.
    bool SetStyleXML(const wchar_t *text);
    std::wstring GetStyleXML() const;
    // Files the style's blocks use (pictures, models, their textures),
    // handed to the project packer by Save; emptied by a new style. Its own
    // leaf lock: blocks add to it while they build under their block lock.
    void AddResourceFile(const std::wstring &path);
    std::set<std::wstring> GetResourceFiles() const;

    // The style tree blocks are built with; null while the layer has none.
    CFeatureStyle *GetLayerStyle() const { return m_layerStyle.get(); }
    void SetLayerStyle(std::unique_ptr<CFeatureStyle> style);
    // The style's draw order of draped blocks.
    int32_t GetOrder() const { return m_order; }
    // The field table in record order.
    const std::vector<LayerField> &GetFields() const { return m_fields; }
    void SetFields(std::vector<LayerField> fields) { m_fields = std::move(fields); }

    // Which block holds a feature; a later block overwrites.
    void AddGeometry(unsigned featureId, int64_t blockId);
    // The block id of a feature; false for a feature no block announced.
    bool FindGeometryBlock(unsigned featureId, int64_t &blockId) const;
    bool IsFocused(unsigned featureId) const;

    // The record of the layer's data (not owned: the data engine's or the
    // feature source's); null while the layer has none. Its source kind says
    // where blocks come from, its csCode is a served layer's id in the data
    // engine.
    FEATUREINFO *GetFeatureInfo() const { return m_layerInfo; }
    void SetFeatureInfo(FEATUREINFO *info) { m_layerInfo = info; }
    bool IsConnected() const { return m_layerInfo != nullptr; }
    // The layer-info (connection) string and the source's password.
    std::wstring GetLayerInfo() const { return m_layerInfoText; }
    void SetLayerInfo(const std::wstring &layerInfo) { m_layerInfoText = layerInfo; }
    std::wstring GetPasswd() const { return m_password; }
    void SetPasswd(const std::wstring &password) { m_password = password; }
    bool IsReleased() const { return m_releaseFrame.load() != 0; }
    // 0 while the layer is live; the frame at which it was released.
    uint32_t GetReleaseFrame() const { return m_releaseFrame; }
    void SetReleaseFrame(uint32_t frame) { m_releaseFrame = frame; }
    // 2: the layer's features are clamped to the ground (drawn into the
    // terrain overlay).
    static constexpr uint8_t kClampToGround = 2;
    uint8_t GetAltitudeMode() const { return m_altitudeMode; }
    void SetAltitudeMode(uint8_t mode) { m_altitudeMode = mode; }

protected:
    // One cell of the block table: its linker (bounds, visible window, load
    // state) and its published block, null until one is.
    struct BlockTableEntry {
        explicit BlockTableEntry(const CFeatureBlockLinker &cell);
        BlockTableEntry(BlockTableEntry &&) noexcept;
        ~BlockTableEntry();
        CFeatureBlockLinker linker;
        std::unique_ptr<CFeatureBlock> block;
    };
    // Each loaded block, under the layer's and the block table's locks.
    template <class Visit> void ForEachLoadedBlock(Visit &&visit);
    // Offers every loaded block whose cell sphere (centre, radius) passes
    // `prefilter` to `pick`, under the layer's and the block table's locks.
    void OfferBlocks(const std::function<bool(const kmt::Vector3D &, double)> &prefilter,
                     const std::function<void(CFeatureBlock &)> &pick);
    // The served-layer connection: the data engine's record and grid
    // definition. -1 when the coordinate-system chooser was cancelled.
    long ConnectVQS(const std::wstring &wkt);
    // A draped block is drawn into the overlay again (its highlight changed).
    void RedrapeBlock(CFeatureBlock &block);

    PendingRequestCounter m_pendingRequests;
    ISceneWindow *m_scene = nullptr;
    int32_t m_featureId = 0;
    bool m_servedRecord = false;
    CFeatureClass *m_featureClass = nullptr;
    // The source m_featureClass was opened from; the factory owns it.
    FeatureSource *m_featureSource = nullptr;
    uint8_t m_visibleMask = 255;
    bool m_demMode = false;
    uint8_t m_altitudeMode = 0;
    FEATUREINFO *m_layerInfo = nullptr;
    std::atomic<uint32_t> m_releaseFrame{0};
    mutable platform::CriticalSection m_blockLock;
    // The grid's cells in ascending id order.
    std::map<int64_t, BlockTableEntry> m_blockTable;
    std::unique_ptr<CFeatureStyle> m_layerStyle;
    std::wstring m_styleXML;
    mutable platform::CriticalSection m_resourceLock;
    std::set<std::wstring> m_resourceFiles;
    std::wstring m_layerInfoText;
    std::wstring m_password;
    uint8_t m_geometryType = 0;
    int32_t m_sourceLayerCount = 0;
    std::unique_ptr<LocalLayerSource> m_localSource;
    int32_t m_order = 0;
    std::vector<LayerField> m_fields;
    // A leaf lock: held only around one access to the map.
    mutable platform::CriticalSection m_geometryLock;
    std::map<unsigned, int64_t> m_geometryMap;
    std::set<unsigned> m_focusIds;
    bool m_inFocusRegistry = false;
    std::map<unsigned, std::unique_ptr<CGeometryProxy>> m_proxyCache;
};

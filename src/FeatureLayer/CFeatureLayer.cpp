/*
 * Keeps a feature layer as a table of grid cells, where a cell may hold a loaded block, and draws,
 * picks, focuses, saves and restores the layer from that table. Creation resolves the source and
 * its projection and fills the table with empty cells. Cull then tests the cells against the view
 * and queues requests for missing blocks; AddBlock hangs a finished block into its cell, and later
 * Cull calls draw it. Where both are held, the layer's own lock is taken before m_blockLock, and
 * methods holding them call others that take them again, so both must be re-entrant. Release
 * starts a wait in frames, after which CanCleanUp allows OnCleanUp to delete the layer.
 */
#include "FeatureLayer/CFeatureLayer.h"

#include <cstdio>

#include <ogr_spatialref.h>

#include <algorithm>

#include "FeatureLayer/CFeatureBlock.h"
#include "FeatureLayer/CGeometryProxy.h"
#include "FeatureLayer/FeatureBlockLoader.h"
#include "FeatureLayer/FeatureLayerSourceParser.h"
#include "FeatureLayer/LocalLayerSource.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "FeatureLayer/StyleXmlReader.h"
#include "FeatureClass/CFeatureClass.h"
#include "FeatureClass/FeatureSource.h"
#include "FeatureClass/FeatureSourceFactory.h"
#include "FeatureLayer/BlockGridDefinition.h"
#include "core/CLockable.h"
#include "core/CullingView.h"
#include "render/RequestQueues.h"
#include "scene/CullVisitor.h"
#include "FeatureLayer/FeatureRequestData.h"
#include "core/Sphere.h"
#include "core/ConnectionStringMask.h"
#include "core/DataPathPolicy.h"
#include "core/FrameValues.h"
#include "core/LogFile.h"
#include "core/ProjectedCoordinates.h"
#include "platform/azmerot/Azmerot.h"
#include "raster/RasterHost.h"
#include "platform/dataengine/Kelvoran.h"
#include "platform/text/Utf16.h"
#include "scene/CInformationTree.h"
#include "scene/CMemoryStream.h"
#include "scene/EntryGuard.h"
#include "scene/ObjectRegistry.h"
#include "scene/ResPacker.h"
#include "scene/SceneLock.h"
#include "scene/SceneTypes.h"
#include "scene/SceneWindow.h"
#include "scene/WindowFocus.h"
#include "scene/NodeVisitor.h"

long CFeatureLayer::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CFeatureLayer &node) {
    // The cast picks the base class overload. Passing the node as it is would choose this same
    // function again and recurse without end.
    return apply(static_cast<CInfoTreeItem &>(node));
}

// Returns true when the key starts with a number, even if no proxy can be had, so callers must
// test the part for null as well. Text after the digits is ignored: "12abc" asks for feature 12.
bool CFeatureLayer::FindPart(const std::string &key, Object *&part) {
    part = nullptr;
    int featureId = 0;
    if (std::sscanf(key.c_str(), "%d", &featureId) != 1)
        return false;
    part = GetGeometryProxy(static_cast<unsigned int>(featureId));
    return true;
}

CFeatureLayer::CFeatureLayer() = default;

// The blocks go first, then the local source, and the record's source is given back last. How it
// is given back depends on the kind: kind 0 goes to the source parser, kind 1 to the data engine
// if the layer was built on a served record.
CFeatureLayer::~CFeatureLayer() {
    // No block of the layer is being built meanwhile.
    ScopedLock build(&FeatureBuildLock());
    m_blockTable.clear();
    m_localSource.reset();
    // A layer whose creation failed early has no record, hence the null tests in both branches.
    if (m_layerInfo && m_layerInfo->sourceKind == 0) {
        FeatureLayerSourceParser::Instance().ReleaseSource(m_layerInfo->layerInfo,
                                                           m_layerInfo->wkt);
    } else if (m_layerInfo && m_layerInfo->sourceKind == 1 && m_servedRecord && m_scene) {
        if (Kelvoran *engine = m_scene->GetKelvoran())
            engine->unregisterFeatureLayer(static_cast<uint32_t>(m_featureId));
    }
}

CFeatureLayer::BlockTableEntry::BlockTableEntry(const CFeatureBlockLinker &cell) : linker(cell) {}
CFeatureLayer::BlockTableEntry::BlockTableEntry(BlockTableEntry &&) noexcept = default;
// Defined here, where CFeatureBlock's header is included, because destroying the entry's
// unique_ptr needs the complete type.
CFeatureLayer::BlockTableEntry::~BlockTableEntry() = default;

uint8_t CFeatureLayer::GetBlockState(uint64_t blockId) const {
    ScopedLock lock(&m_blockLock);
    const auto found = m_blockTable.find(static_cast<int64_t>(blockId));
    return found == m_blockTable.end() ? kBlockUnknown : found->second.linker.loadState;
}

void CFeatureLayer::SetBlockState(uint64_t blockId, uint8_t state) {
    ScopedLock lock(&m_blockLock);
    const auto found = m_blockTable.find(static_cast<int64_t>(blockId));
    if (found != m_blockTable.end())
        found->second.linker.loadState = state;
}

// Runs the visitor with both the layer lock and the block lock held, so no block can be added or
// removed under it. The visitor must not insert or erase table entries itself, as that could
// invalidate the running iteration.
template <class Visit> void CFeatureLayer::ForEachLoadedBlock(Visit &&visit) {
    ScopedLock lock(*this);
    ScopedLock blocks(&m_blockLock);
    for (auto &[id, entry] : m_blockTable)
        if (entry.block)
            visit(entry, *entry.block);
}

// Takes ownership of the block when it returns true; on false (null block or unknown cell) the
// block remains the caller's. Handing in the block the cell already holds changes nothing. The
// cell's load state is not touched here, it is set through SetBlockState.
bool CFeatureLayer::AddBlock(uint64_t blockId, CFeatureBlock *block) {
    if (!block)
        return false;
    // Declared outside the locked scope so the replaced block can be taken off the overlay after
    // both locks are let go.
    std::unique_ptr<CFeatureBlock> previous;
    {
        ScopedLock lock(*this);
        ScopedLock blocks(&m_blockLock);
        const auto found = m_blockTable.find(static_cast<int64_t>(blockId));
        if (found == m_blockTable.end())
            return false;
        CFeatureBlockLinker &cell = found->second.linker;
        if (found->second.block.get() == block)
            return true;
        previous = std::move(found->second.block);
        found->second.block.reset(block);
        block->Active(g_frameNumber().load());
        // A block that knows its bounds better than the grid takes over the
        // cell's sphere; tiny ones (a single point) keep the grid's.
        constexpr double kOwnBoundsAbove = 10.0;
        // Either radius above 10 is enough. With a block radius of 4 and a geographic radius of 25
        // the cell takes over all three values, including the 4; with 4 and 6 it keeps the grid's.
        if (block->GetRadius() > kOwnBoundsAbove ||
            block->GetGeoBound().radius > kOwnBoundsAbove) {
            cell.worldCenter = block->GetCenter();
            cell.boundRadius = block->GetRadius();
            cell.angularSize = block->GetGeoBound().radius;
        }
        // From here on the block's own distances decide when the cell is visible; SetStyleXML had
        // opened them wide so the block would be requested at all.
        cell.nearDistance = block->GetMinVisibleDistance();
        cell.farDistance = block->GetMaxVisibleDistance();
        // Focused features arrived: the window draws the layer's focus.
        if (block->GetFocusSet().IsSelected() && !m_inFocusRegistry && m_scene) {
            m_scene->GetObjectRegistry().AddFocus(this);
            m_inFocusRegistry = true;
        }
        if (previous)
            previous->Unlink();
    }
    if (previous) {
        // Drawn under the older style until now: it leaves the overlay, and
        // the memory monitor (which finds it without a layer) deletes it
        // once no frame holds it.
        if (previous->GetAltitudeMode() == kClampToGround && m_scene)
            m_scene->RemoveOverlayDrawable(*previous);
        previous.release();
    }
    return true;
}

bool CFeatureLayer::HasBlock(uint64_t blockId) const {
    ScopedLock lock(&m_blockLock);
    const auto found = m_blockTable.find(static_cast<int64_t>(blockId));
    return found != m_blockTable.end() && found->second.block;
}

// Gives up ownership without deleting: whoever removes the block must destroy it. A non-null
// "only" guards against a swap in between, as the cell is left alone if it now holds another
// block. The feature index is not trimmed, so its entries can outlive the block.
bool CFeatureLayer::RemoveBlock(int64_t blockId, const CFeatureBlock *only) {
    ScopedLock lock(*this);
    ScopedLock blocks(&m_blockLock);
    const auto found = m_blockTable.find(blockId);
    if (found == m_blockTable.end() || !found->second.block ||
        (only && found->second.block.get() != only))
        return false;
    if (m_localSource)
        m_localSource->ForgetBlock(blockId);
    found->second.block.release();
    // Back to not requested, so the next Cull that sees the cell asks for the block again.
    found->second.linker.loadState = kBlockNotRequested;
    return true;
}

// Overlay blocks are added or removed here because the scene holds them apart from the layer's own
// drawing; for other blocks Cull compares the mask in each pass. Just zero against non-zero
// matters to the overlay: a change from 1 to 2 adds the blocks again.
void CFeatureLayer::SetVisibleMask(uint8_t mask) {
    ScopedLock lock(*this);
    if (mask == m_visibleMask)
        return;
    m_visibleMask = mask;
    if (!m_scene)
        return;
    ForEachLoadedBlock([&](BlockTableEntry &, CFeatureBlock &block) {
        if (block.GetAltitudeMode() != kClampToGround)
            return;
        if (mask != 0)
            m_scene->AddOverlayDrawable(block);
        else
            m_scene->RemoveOverlayDrawable(block);
    });
}

void CFeatureLayer::SetDEMMode(bool shown) {
    ScopedLock lock(*this);
    m_demMode = shown;
    ForEachLoadedBlock([](BlockTableEntry &, CFeatureBlock &block) { block.SetAltitudeDirty(true); });
}

void CFeatureLayer::UpdateAltitude(const AltitudeChangeRegion &region) {
    const uint32_t frame = g_frameNumber().load();
    ForEachLoadedBlock([&](BlockTableEntry &entry, CFeatureBlock &block) {
        // Marks just the blocks whose cell square meets the changed region; the others keep their
        // computed altitudes.
        if (!entry.linker.SquareOverlaps(region.longitude, region.latitude, region.halfSize))
            return;
        block.Active(frame);
        block.SetAltitudeDirty(true);
    });
}

// Replaces the style without touching the blocks or asking for new ones, unlike SetStyleXML. A
// null style leaves altitude mode and order as they were, but Cull then draws nothing.
void CFeatureLayer::SetLayerStyle(std::unique_ptr<CFeatureStyle> style) {
    ScopedLock lock(*this);
    m_layerStyle = std::move(style);
    if (m_layerStyle) {
        m_altitudeMode = static_cast<uint8_t>(m_layerStyle->m_eAltitudeMode & 0xFF);
        m_order = m_layerStyle->m_nAltitudeOrder;
    }
}

void CFeatureLayer::AddGeometry(unsigned featureId, int64_t blockId) {
    ScopedLock lock(&m_geometryLock);
    // A feature reported by several blocks points to the one that reported it last.
    m_geometryMap[featureId] = blockId;
}

bool CFeatureLayer::FindGeometryBlock(unsigned featureId, int64_t &blockId) const {
    ScopedLock lock(&m_geometryLock);
    const auto found = m_geometryMap.find(featureId);
    if (found == m_geometryMap.end())
        return false;
    blockId = found->second;
    return true;
}

// Answers from the ids given to AddFocus, so it is also true for a feature whose block is not
// loaded yet.
bool CFeatureLayer::IsFocused(unsigned featureId) const {
    ScopedLock lock(*this);
    return m_focusIds.count(featureId) != 0;
}

void CFeatureLayer::SetLocalSource(std::unique_ptr<LocalLayerSource> source) {
    m_localSource = std::move(source);
}

// Drops the old table together with its loaded blocks. If two cells share an id, the first one
// stays, as AddBlockCell does not overwrite.
void CFeatureLayer::SetBlockGrid(const std::vector<CFeatureBlockLinker> &cells) {
    ScopedLock lock(&m_blockLock);
    m_blockTable.clear();
    for (const CFeatureBlockLinker &cell : cells)
        AddBlockCell(cell);
}

bool CFeatureLayer::AddBlockCell(const CFeatureBlockLinker &cell) {
    ScopedLock lock(&m_blockLock);
    const auto [entry, added] = m_blockTable.emplace(cell.blockId, BlockTableEntry(cell));
    // The state that came with the cell is overridden, so a copied cell cannot pass for loaded
    // while it has no block.
    if (added)
        entry->second.linker.loadState = kBlockNotRequested;
    return added;
}

// Hands out a copy, which does not follow later changes to the table. On false the caller's cell
// is left as it was.
bool CFeatureLayer::FindBlockCell(int64_t blockId, CFeatureBlockLinker &cell) const {
    ScopedLock lock(&m_blockLock);
    const auto found = m_blockTable.find(blockId);
    if (found == m_blockTable.end())
        return false;
    cell = found->second.linker;
    return true;
}

size_t CFeatureLayer::GetBlockCount() const {
    ScopedLock lock(&m_blockLock);
    return m_blockTable.size();
}

// Swaps the style and has every block built anew. The build lock comes first, before the layer
// lock. Loaded blocks stay in the table and go on being drawn until AddBlock replaces them. If the
// text does not parse, it is still stored, but the layer is left without a style and Cull skips
// it.
bool CFeatureLayer::SetStyleXML(const wchar_t *text) {
    ScopedLock build(&FeatureBuildLock());
    ScopedLock lock(*this);
    m_styleXML = text ? text : L"";
    m_layerStyle.reset();
    std::unique_ptr<CFeatureStyle> style = ParseStyleXML(m_styleXML);
    {
        ScopedLock files(&m_resourceLock);
        m_resourceFiles.clear();
    }
    if (!style)
        return false;
    {
        ScopedLock blocks(&m_blockLock);
        for (auto &[id, entry] : m_blockTable) {
            CFeatureBlockLinker &cell = entry.linker;
            cell.loadState = kBlockNotRequested;
            // The old style's distances must not hold back the request for the new block, so the
            // range is opened to practically everything. AddBlock narrows it again.
            cell.nearDistance = 0.0;
            cell.farDistance = 1e16;
            const double length = cell.worldCenter.Length();
            // Moves the centre along its own direction back to the grid's radius, undoing what a
            // block's bounds may have set. A length of 6,378,500 with a centerRadius of 6,378,000
            // is scaled by their quotient. A zero vector has no direction and is left alone.
            if (length > 0.0)
                cell.worldCenter = cell.worldCenter * (cell.centerRadius / length);
        }
    }
    // Without this the local source would still count the blocks as delivered under the old style.
    if (m_localSource)
        m_localSource->ClearLoaded();
    m_altitudeMode = static_cast<uint8_t>(style->m_eAltitudeMode & 0xFF);
    m_order = style->m_nAltitudeOrder;
    m_layerStyle = std::move(style);
    return true;
}

void CFeatureLayer::AddResourceFile(const std::wstring &path) {
    if (path.empty())
        return;
    ScopedLock files(&m_resourceLock);
    m_resourceFiles.insert(path);
}

// Returns a copy, so callers can walk it without holding the resource lock.
std::set<std::wstring> CFeatureLayer::GetResourceFiles() const {
    ScopedLock files(&m_resourceLock);
    return m_resourceFiles;
}

std::wstring CFeatureLayer::GetStyleXML() const {
    ScopedLock lock(*this);
    return m_styleXML;
}

namespace {

// Result codes of the layer's creation and access.
constexpr long kUnusableSystem = 0x800403E8L;
// ConnectVQS and the feature class creator turn this code into 0: the record exists already and is
// shared.
constexpr long kAlreadyRegistered = 0x800403EDL;
// Positive, so it does not fall under the tests for negative codes: Create returns a layer with
// this code, but one without any cells.
constexpr long kNoGridDefinition = 1;
// This code and the next are thrown as long values by GetFeatureClass, not returned.
constexpr long kNoRecord = 0x800407D6L;
constexpr long kNoFeatureSource = 0x800407D7L;
// The record's sourceKind of a layer the data engine serves.
constexpr int32_t kServedSourceKind = 1;
// The chooser was cancelled.
constexpr long kChooserCancelled = -1;
// The project record's version that carries the projection.
constexpr uint8_t kRecordVersion = 1;
// Frames a released layer waits before it may be destroyed.
constexpr uint32_t kReleaseFrames = 4;

} // namespace

// Stores the record without raising its reference count; the creating code does that, once per
// layer.
CFeatureLayer::CFeatureLayer(ISceneWindow *scene, FEATUREINFO *info, const std::wstring &layerInfo,
                             const std::wstring &password, bool servedRecord)
    : m_scene(scene), m_servedRecord(servedRecord), m_layerInfo(info),
      m_layerInfoText(layerInfo), m_password(password) {
    if (info)
        m_featureId = info->csCode;
}

// Tries the source parser if the layer information names a source kind other than 0, and turns to
// the data engine when the parser gives no layer. Apart from a cancelled chooser, a layer is
// returned even if connecting failed, so callers must look at the code as well as the pointer.
CFeatureLayer *CFeatureLayer::Create(ISceneWindow *scene, const std::wstring &layerInfo,
                                     const std::wstring &password, const std::wstring &wkt,
                                     long &code) {
    g_reportLog.Info(L"FL::Create( LayerInfo = \"%s\", WKT = \"%s\" )",
                     MaskConnectionPassword(layerInfo).c_str(), wkt.c_str());
    code = 0;
    if (FeatureLayerSourceParser::GetSourceKind(layerInfo) != 0) {
        if (CFeatureLayer *layer =
                FeatureLayerSourceParser::Instance().CreateLayer(scene, layerInfo, wkt, &code)) {
            layer->m_scene = scene;
            layer->m_password = password;
            layer->m_servedRecord = false;
            g_reportLog.Info(L"FL::Create() return = %d", int(code));
            return layer;
        }
    }
    auto *layer = new CFeatureLayer(scene, nullptr, layerInfo, password, false);
    code = layer->ConnectVQS(wkt);
    g_reportLog.Info(L"FL::Create() return = %d", int(code));
    if (code == kChooserCancelled) {
        // The layer is in no tree and has drawn nothing yet, so it can be deleted at once instead
        // of waiting for the release frames.
        layer->Release();
        delete layer;
        code = kUnusableSystem;
        return nullptr;
    }
    return layer;
}

// Finds the record, settles the projection, reads the grid and fills the cell table, in that
// order, because the cells are placed with the record's geographic flag and projection id. A
// failure before the grid is read leaves the cell table as it was.
long CFeatureLayer::ConnectVQS(const std::wstring &wkt) {
    long code = 0;
    FEATUREINFO *record = m_servedRecord ? m_layerInfo : nullptr;
    if (!record) {
        Kelvoran *engine = m_scene ? m_scene->GetKelvoran() : nullptr;
        if (!engine)
            return kUnusableSystem;
        record = engine->registerFeatureLayer(m_layerInfoText, m_password, code);
        // A missing record must not end as success, so a code of 0 is replaced here.
        if (!record || code == kUnusableSystem)
            return code == 0 ? kUnusableSystem : code;
        if (code == kAlreadyRegistered)
            code = 0;
        if (code < 0)
            return code;
    }
    if (!record->engineData || record->engineDataSize == 0)
        return kNoGridDefinition;
    std::string system = platform::WideToUtf8(record->wkt);
    // The projection comes from the record if it has one, then from the caller's text, and last
    // from the user. The geographic flag is worked out just for the latter two; a record with its
    // own projection keeps the flag it has.
    if (system.empty()) {
        system = platform::WideToUtf8(wkt);
        if (system.empty()) {
            Azmerot chooser;
            chooser.SetLanguage(RasterHost::Language());
            if (chooser.DoModal() != Azmerot::kAccepted)
                return kChooserCancelled;
            system = chooser.GetWKT();
        }
        if (system.empty())
            return kUnusableSystem;
        OGRSpatialReference reference;
        // The limitations option tells GDAL not to open files or the network for this text. If it
        // cannot be parsed, the flag stays unchanged.
        if (reference.SetFromUserInput(system.c_str(),
                                       OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS) ==
            OGRERR_NONE)
            record->geographic = reference.IsGeographic() ? 1 : 0;
    }
    if (system.empty() || !CreatePCS(static_cast<uint32_t>(record->csCode), system.c_str()))
        return kUnusableSystem;
    // Stored in the shared record, so Save writes the chosen projection and a later layer on the
    // same record need not ask again.
    record->wkt = platform::Utf8ToWide(system);
    BlockGridDefinition definition;
    if (!BlockGridDefinition::Read(record->engineData, record->engineDataSize, definition))
        return kUnusableSystem;
    m_featureId = record->csCode;
    // Counts the record just when this layer takes it up here. A layer built on a served record
    // had it counted by its creator, and a second count would never be given back.
    if (!m_layerInfo) {
        m_layerInfo = record;
        ++record->refCount;
    }
    m_sourceLayerCount = definition.sourceLayerCount;
    m_geometryType = definition.geometryType;
    m_fields = definition.fields;
    const std::vector<CFeatureBlockLinker> cells =
        definition.MakeCells(record->geographic != 0, static_cast<uint32_t>(record->csCode));
    SetBlockGrid(cells);
    BoundingSphere bound;
    for (const CFeatureBlockLinker &cell : cells)
        bound.ExpandBy(cell.worldCenter);
    // Twice the radius of a sphere around the cell centres: centres within a radius of 50,000 give
    // a distance of 100,000. The cells' own radii do not enter.
    SetViewingDistance(bound.IsEmpty() ? 0.0 : 2.0 * bound.radius);
    return 0;
}

// Any of the pointers may be null if that side is not wanted. Mind the order: west, north, east,
// south.
long CFeatureLayer::GetExtent(double *west, double *north, double *east, double *south) const {
    ScopedLock lock(*this);
    if (!m_layerInfo)
        return SceneResult::kFail;
    if (west)
        *west = m_layerInfo->west;
    if (north)
        *north = m_layerInfo->north;
    if (east)
        *east = m_layerInfo->east;
    if (south)
        *south = m_layerInfo->south;
    return 0;
}

// Opens the class on first use and keeps it. For a layer on a served record it returns what the
// creator set, even null, without trying to open anything. Failures are thrown as long codes, so
// callers must catch that type.
CFeatureClass *CFeatureLayer::GetFeatureClass() {
    if (m_servedRecord || m_featureClass)
        return m_featureClass;
    if (!m_layerInfo)
        throw kNoRecord;
    std::wstring layerName;
    FeatureSourceFactory &factory = FeatureSourceFactory::Instance();
    m_featureSource = factory.GetFeatureSourceByLayerInfo(m_layerInfoText.c_str(), layerName,
                                                          m_layerInfo->password.c_str());
    if (!m_featureSource && m_layerInfo->sourceKind == kServedSourceKind) {
        // A served layer the factory has not handed out yet: its source is
        // made from the record's server and the service name before the
        // last at-sign of the layer information.
        const std::wstring &served = m_layerInfo->layerInfo;
        const size_t at = served.rfind(L'@');
        // "city@roads@host" gives "city@roads"; without an at-sign the service name is empty.
        const std::wstring service =
            at == std::wstring::npos ? std::wstring() : served.substr(0, at);
        m_featureSource = factory.CreateVQSFeatureSource(
            m_layerInfo->serverHost, std::to_wstring(m_layerInfo->serverPort), service,
            m_layerInfo->password);
    }
    if (!m_featureSource)
        throw kNoFeatureSource;
    // The class of the layer the split named: a source opens only the
    // layers it lists, never one without a name.
    m_featureClass = m_featureSource->OpenFeatureClass(layerName);
    return m_featureClass;
}

// Only the first call has an effect. The overlay blocks are withdrawn here because the scene
// refers to them directly, while other blocks stop being drawn once Cull sees the layer released.
void CFeatureLayer::Release() {
    ScopedLock lock(*this);
    if (IsReleased())
        return;
    const uint32_t frame = m_scene ? m_scene->GetFrameContext().frameNumber.load()
                                   : g_frameNumber().load();
    // At least 1, so that the field does not hold 0 after a release in frame 0.
    m_releaseFrame = std::max<uint32_t>(frame, 1);
    if (m_altitudeMode == kClampToGround && m_scene)
        ForEachLoadedBlock([&](BlockTableEntry &, CFeatureBlock &block) {
            m_scene->RemoveOverlayDrawable(block);
        });
    if (m_localSource)
        m_localSource->Release();
}

bool CFeatureLayer::CanCleanUp() {
    if (!IsReleased() || !m_pendingRequests.IsIdle())
        return false;
    const uint32_t frame = m_scene ? m_scene->GetFrameContext().frameNumber.load()
                                   : g_frameNumber().load();
    // A layer released in frame 100 can go from frame 105 on. Pending requests are tested before
    // this, since they hold a pointer to the layer.
    return frame - m_releaseFrame.load() > kReleaseFrames;
}

void CFeatureLayer::OnCleanUp() {
    // The layer must have been made with new, and nothing may touch it after this call. CanCleanUp
    // has to have agreed first.
    delete this;
}

// The order written here is the format: version, source, password, projection, style, mask. The
// static Load reads the first four and the member Load the last two, so a change must be made in
// all three. Returns the number of bytes written.
int32_t CFeatureLayer::Save(CMemoryStream &stream) {
    ScopedLock lock(*this);
    const int32_t start = stream.Tell();
    stream.WriteValue(kRecordVersion);
    stream.WriteWString(ResPacker::instance().GetFile(m_layerInfoText, L""));
    stream.WriteWString(m_password);
    stream.WriteWString(m_layerInfo ? m_layerInfo->wkt : std::wstring());
    stream.WriteWString(m_styleXML);
    stream.WriteValue(m_visibleMask);
    // The packer copies what it is handed into a packaged project.
    for (const std::wstring &path : GetResourceFiles())
        ResPacker::instance().GetFile(path, L"");
    return stream.Tell() - start;
}

// If this returns null, style and mask have not been read and the stream stands in the middle of
// the record; the caller has to skip the rest by itself.
CFeatureLayer *CFeatureLayer::Load(ISceneWindow *scene, CMemoryStream &stream, long &code) {
    uint8_t version = 0;
    stream.ReadValue(version);
    const std::wstring stored = stream.ReadWString();
    const std::wstring password = stream.ReadWString();
    // Records of version 0 carry no projection. Reading one anyway would swallow the style text
    // that follows.
    const std::wstring wkt = version != 0 ? stream.ReadWString() : std::wstring();
    // A project names the layer's source; a URL, "/vsi…" name or driver
    // connection would make the load reach wherever its author chose.
    if (!DataPathPolicy::AdmitsStoredName(stored)) {
        g_reportLog.Error(L"Feature layer source \"%s\" is no local file; remote sources are "
                          L"not allowed",
                          MaskConnectionPassword(stored).c_str());
        code = SceneResult::kResourceNotFound;
        ResPacker::instance().AddErrorInfo(kType, stored, int32_t(code));
        return nullptr;
    }
    const std::wstring layerInfo = ResPacker::instance().GetFile(stored, L"");
    CFeatureLayer *layer = Create(scene, layerInfo, password, wkt, code);
    if (!layer) {
        ResPacker::instance().AddErrorInfo(kType, layerInfo, int32_t(code));
        return nullptr;
    }
    layer->Load(stream, version);
    return layer;
}

int32_t CFeatureLayer::Load(CMemoryStream &stream, uint8_t) {
    const int32_t start = stream.Tell();
    const std::wstring style = stream.ReadWString();
    // A style that fails to parse does not stop the reading, so the mask is still taken from its
    // right place in the stream.
    SetStyleXML(style.c_str());
    uint8_t mask = m_visibleMask;
    stream.ReadValue(mask);
    SetVisibleMask(mask);
    return stream.Tell() - start;
}

// The tail of the four creators: a layer whose id the tree already holds is
// handed to the deferred release; otherwise it joins the group. The code
// stays as the layer's creation set it.
CFeatureLayer *CInformationTree::InsertFeatureLayer(ISceneWindow &window, CFeatureLayer *layer,
                                                    const std::string &groupId) {
    if (!layer)
        return nullptr;
    // Held across both the lookup and the insertion, so two threads cannot both find the id free
    // and insert it twice.
    ScopedLock lock(&SceneLock());
    const std::string id = layer->GetID();
    CInfoTreeItem *existing = nullptr;
    // The group is tried only when the id is free. A refused layer gives null though the code may
    // be 0, so callers must test the pointer.
    if (!GetInfoTreeItem(id, existing) && InsertInfoTreeItem2Group(groupId, layer))
        return layer;
    // The refused layer dies on the render thread like every tree object.
    window.GetObjectRegistry().DeferRelease(id, layer);
    return nullptr;
}

// With no projection given, a source that has none of its own leads to the chooser dialog.
CFeatureLayer *CInformationTree::CreateFeatureLayer(const HWND &hWnd, long &code,
                                                    const std::wstring &password,
                                                    const std::wstring &layerInfo,
                                                    const std::string &groupId) {
    return CreateFeatureLayerEx(hWnd, code, password, layerInfo, L"", groupId);
}

CFeatureLayer *CInformationTree::CreateFeatureLayerEx(const HWND &hWnd, long &code,
                                                      const std::wstring &password,
                                                      const std::wstring &layerInfo,
                                                      const std::wstring &wkt,
                                                      const std::string &groupId) {
    return GuardedWindowCall(hWnd, nullptr, [&](ISceneWindow &window) -> CFeatureLayer * {
        return InsertFeatureLayer(
            window, CFeatureLayer::Create(&window, layerInfo, password, wkt, code), groupId);
    });
}

CFeatureLayer *CInformationTree::CreateFeatureLayerFromFeatureClass(const HWND &hWnd, long &code,
                                                                    CFeatureClass *featureClass,
                                                                    const std::string &groupId) {
    return CreateFeatureLayerFromFeatureClassEx(hWnd, code, featureClass, L"", groupId);
}

CFeatureLayer *CInformationTree::CreateFeatureLayerFromFeatureClassEx(
    const HWND &hWnd, long &code, CFeatureClass *featureClass, const std::wstring &wkt,
    const std::string &groupId) {
    return GuardedWindowCall(hWnd, nullptr, [&](ISceneWindow &window) -> CFeatureLayer * {
        return InsertFeatureLayer(window, CFeatureLayer::Create(&window, featureClass, wkt, code),
                                  groupId);
    });
}

// Makes a layer on the source of an already opened feature class. Several failures return null
// without setting a code, so the pointer is what tells success. Unlike the creator from layer
// information, it returns null when the served record has no grid.
CFeatureLayer *CFeatureLayer::Create(ISceneWindow *scene, CFeatureClass *featureClass,
                                     const std::wstring &wkt, long &code) {
    FEATUREINFO *record = featureClass ? featureClass->GetRecord() : nullptr;
    if (!record)
        return nullptr;
    if (record->sourceKind == 0) {
        CFeatureLayer *layer = FeatureLayerSourceParser::Instance().CreateLayer(
            scene, record->layerInfo, wkt, &code);
        if (!layer)
            return nullptr;
        layer->m_scene = scene;
        layer->m_featureClass = featureClass;
        // The projection found while creating is written back to the class's record, so both
        // describe the same system.
        if (layer->m_layerInfo)
            record->wkt = layer->m_layerInfo->wkt;
        return layer;
    }
    if (record->sourceKind != 1)
        return nullptr;
    Kelvoran *engine = scene ? scene->GetKelvoran() : nullptr;
    FEATUREINFO *served =
        engine ? engine->registerFeatureLayer(record->layerInfo, record->password, code) : nullptr;
    if (code == kAlreadyRegistered)
        code = 0;
    if (!served || code == kUnusableSystem || code < 0)
        return nullptr;
    if (!served->engineData || served->engineDataSize == 0)
        return nullptr;
    auto *layer =
        new CFeatureLayer(scene, served, record->layerInfo, record->password, true);
    // The layer's one count on the record; ConnectVQS finds the record already set and adds none.
    ++served->refCount;
    layer->m_featureId = record->csCode;
    code = layer->ConnectVQS(wkt);
    if (code == kChooserCancelled) {
        layer->Release();
        delete layer;
        code = kUnusableSystem;
        return nullptr;
    }
    // Set here because GetFeatureClass does not open a source for a served layer.
    layer->m_featureClass = featureClass;
    record->wkt = served->wkt;
    return layer;
}

// The cache owns the proxies, so callers must not delete them. A cached proxy is returned even if
// its block is gone by now; a new one is made just while the block is loaded. The block is checked
// because the feature index may still name one that was removed.
CGeometryProxy *CFeatureLayer::GetGeometryProxy(unsigned featureId) {
    int64_t blockId = 0;
    const bool known = FindGeometryBlock(featureId, blockId);
    ScopedLock lock(*this);
    const auto cached = m_proxyCache.find(featureId);
    if (cached != m_proxyCache.end() && cached->second)
        return cached->second.get();
    if (!known || !HasBlock(static_cast<uint64_t>(blockId)))
        return nullptr;
    auto &proxy = m_proxyCache[featureId];
    proxy = std::make_unique<CGeometryProxy>(this, featureId);
    return proxy.get();
}

// Returns the zero vector if the feature is unknown or its block is not loaded. Both locks are
// held over the call, so the block cannot be removed meanwhile.
kmt::Vector3D CFeatureLayer::GetGeometryPosEP(unsigned featureId) {
    int64_t blockId = 0;
    if (!FindGeometryBlock(featureId, blockId))
        return kmt::Vector3D();
    ScopedLock lock(*this);
    ScopedLock blocks(&m_blockLock);
    const auto found = m_blockTable.find(blockId);
    if (found == m_blockTable.end() || !found->second.block)
        return kmt::Vector3D();
    return found->second.block->GetGeometryPosEP(featureId);
}

// Removing and adding again makes the overlay take the block up afresh with its changed focus. A
// hidden layer is skipped, otherwise this would bring its blocks back.
void CFeatureLayer::RedrapeBlock(CFeatureBlock &block) {
    if (block.GetAltitudeMode() == kClampToGround && m_scene && m_visibleMask != 0) {
        m_scene->RemoveOverlayDrawable(block);
        m_scene->AddOverlayDrawable(block);
    }
}

void CFeatureLayer::AddFocus(unsigned featureId) {
    AddFocus(&featureId, 1);
}

void CFeatureLayer::AddFocus(const unsigned *ids, size_t count) {
    if (!ids)
        return;
    // The layer itself joins the current window's focus set through the
    // viewer's focus call, before the layer lock: that call takes the window
    // registry's and the scene's locks, which come first in the lock order.
    WindowFocus::AddToCurrent(GetID());
    ScopedLock lock(*this);
    // A set, so a block holding several of the ids is redraped once: ids 4 and 7 in one block give
    // one entry. The pointers stay valid after the loop because the layer lock is still held.
    std::set<CFeatureBlock *> redrape;
    // Kept for the layer as a whole, including ids whose blocks are not loaded.
    for (size_t i = 0; i < count; ++i)
        m_focusIds.insert(ids[i]);
    ForEachLoadedBlock([&](BlockTableEntry &, CFeatureBlock &block) {
        for (size_t i = 0; i < count; ++i) {
            if (!block.IsInside(ids[i]))
                continue;
            block.GetFocusSet().Add(ids[i]);
            redrape.insert(&block);
            if (!m_inFocusRegistry && m_scene) {
                m_scene->GetObjectRegistry().AddFocus(this);
                m_inFocusRegistry = true;
            }
        }
    });
    for (CFeatureBlock *block : redrape)
        RedrapeBlock(*block);
}

void CFeatureLayer::ClearFocus() {
    ScopedLock lock(*this);
    m_focusIds.clear();
    ForEachLoadedBlock([&](BlockTableEntry &, CFeatureBlock &block) {
        if (block.GetFocusSet().Clear())
            RedrapeBlock(block);
    });
    m_inFocusRegistry = false;
}

// Selecting does nothing here, as features are focused by id through AddFocus; deselecting drops
// them all.
void CFeatureLayer::SetSelectState(bool selected) {
    if (!selected)
        ClearFocus();
}

// Mode 0 reports the nearest hit, mode 1 every hit from near to far, and other modes none. Hits at
// 120 and 80 give 80 in mode 0, and 80 then 120 in mode 1. A mask of 0 skips the visibility test.
void CFeatureLayer::PickGeometryProxy(kmt::Ray ray,
                                      std::vector<IntersectRayVisitor::IntersectObject> &hits,
                                      float &nearest, uint8_t mode, uint8_t mask) {
    std::list<PickedGeometry> picked;
    {
        ScopedLock lock(*this);
        if (mask != 0 && (mask & m_visibleMask) == 0)
            return;
        ForEachLoadedBlock([&](BlockTableEntry &entry, CFeatureBlock &block) {
            // The cheap sphere test spares the block its exact test when the ray misses the cell.
            if (Sphere(entry.linker.boundRadius, entry.linker.worldCenter).Intersects(ray))
                block.PickGeometryProxy(ray, picked);
        });
    }
    picked.sort([](const PickedGeometry &a, const PickedGeometry &b) {
        return a.distance < b.distance;
    });
    for (const PickedGeometry &hit : picked) {
        if (mode != 0 && mode != 1)
            break;
        IntersectRayVisitor::IntersectObject object;
        // Runs without the layer lock held from above, so a block may have gone since. In mode 0
        // the next nearest hit then takes its place.
        object.object = GetGeometryProxy(hit.featureId);
        if (!object.object)
            continue; // reclaimed meanwhile
        object.distance = hit.distance;
        object.vector = kmt::Vector3D(1.0, 0.0, 0.0);
        nearest = std::min(nearest, hit.distance);
        hits.push_back(object);
        if (mode == 0)
            break;
    }
}

// Also updates cameraDistance, which Cull reads afterwards for requests and sorting, so it must be
// called first. Without a culling view it returns false and leaves the old distance.
bool CFeatureBlockLinker::IsVisible(const kmt::Vector3D &eye, bool loaded) {
    if (!g_cullingView())
        return false;
    float distance = kmt::DistanceF(worldCenter, eye);
    if (distance < boundRadius) {
        // The eye is inside the cell's sphere: its height above the cell.
        kmt::Vector3D up = worldCenter;
        const double length = up.Normalize();
        // The eye's reach along the cell's direction less the centre's own: 6,378,500 against
        // 6,378,000 gives 500. Below the centre the result is held at 0.
        distance = static_cast<float>(std::max(eye.Dot(up) - length, 0.0));
    }
    cameraDistance = distance;
    const double beyond = cameraDistance - boundRadius;
    // The radius cancels out at the near end but counts twice at the far end. With near 1000, far
    // 5000 and radius 200, the cell passes from a camera distance of 1000 up to, but not
    // including, 5400.
    if (beyond < nearDistance - boundRadius || beyond >= farDistance + boundRadius)
        return false;
    if (loaded && beyond * beyond > eye.LengthSquared() +
                                        CCoordSystem::kEarthRadius * CCoordSystem::kEarthRadius)
        return false;
    return ClassifySphereInView(worldCenter, static_cast<float>(boundRadius)) != 0;
}

bool CFeatureLayer::Cull(CullVisitor &visitor) {
    // Blocks nearer than this go on the last render queue.
    constexpr double kNearBlockDistance = 10000.0;
    ScopedLock lock(*this);
    if (IsReleased() || (visitor.GetViewMask() & m_visibleMask) == 0 || !m_layerStyle)
        return false;
    const kmt::Vector3D eye = g_eyePosition()[0];
    const uint32_t frame = g_frameNumber().load();
    ScopedLock blocks(&m_blockLock);
    for (auto &[id, entry] : m_blockTable) {
        CFeatureBlockLinker &cell = entry.linker;
        const uint8_t state = cell.loadState;
        CFeatureBlock *block = entry.block.get();
        // A failed cell is neither drawn nor requested again until its state changes, for instance
        // through SetStyleXML. The state is read before the test because it decides whether the
        // extra distance check for loaded cells applies.
        if (state == kBlockFailed || !cell.IsVisible(eye, state == kBlockLoaded))
            continue;
        // A cell with an outdated block is requested too, and the old block is still drawn below
        // until the new one arrives. The queue is asked first, so no request object is made that
        // it would turn away.
        if ((!block || state == kBlockNotRequested) &&
            FeatureBlockRequestQueue.WouldAccept(cell.cameraDistance))
            FeatureBlockRequestQueue.Push(cell.cameraDistance,
                                          new FeatureRequestData(this, static_cast<uint64_t>(id)));
        if (block && block->GetLastTime() != 0) {
            // Set before the block is handed to the visitor, so it goes in with this frame's
            // distance.
            block->SetSortDistance(static_cast<float>(cell.cameraDistance));
            block->Active(frame);
            if (cell.cameraDistance < kNearBlockDistance)
                visitor.AddDrawable(*block, true);
            else if (cell.boundRadius > 0.0)
                visitor.AddDrawable(*block, false);
            block->Cull(&visitor);
        }
    }
    return true;
}

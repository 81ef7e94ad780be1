/*
 * Keeps glyph images of several fonts in one OpenGL texture cut into equal cells, and lets texts
 * cache where their glyphs lie. A pass runs BeginFrame, then the requests, which stamp placed
 * glyphs and queue the others, then Refresh, which draws queued glyphs into free cells or into
 * those of the least wanted glyphs. A glyph leaving its cell raises that cell's owner stamp and a
 * global hand-over count, which tell a text that its cached cells are stale. Public methods call
 * one another while holding the lock, so the lock has to be re-entrant. Creating, filling and
 * deleting the texture need a current OpenGL context.
 */
#include "labels/CharTextureManager.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/LogFile.h"
#include "labels/FreeTypeGlyphInfo.h"
#include "render/TextureSampling.h"

namespace {

constexpr int32_t kDefaultCharacterSize = 18;
constexpr int32_t kDefaultResolution = 96;
constexpr int32_t kColumns = CharTextureManager::kAtlasSide / CharTextureManager::kCellSide;
constexpr int32_t kLayerCount = 1;
// A font whose metrics ask for more than this per glyph is damaged: cells
// are 32 pixels wide.
constexpr int32_t kMaxGlyphSide = 4096;

struct CellOrigin {
    int32_t x, y, layer;
};

// Cells run left to right, then down: with 32-pixel cells, cell kColumns + 2 lies at x 64, y 32.
// With a single layer the last term is always 0.
CellOrigin GetCellOrigin(int32_t cell) {
    const int32_t rows = CharTextureManager::kAtlasSide / CharTextureManager::kCellSide;
    return {CharTextureManager::kCellSide * (cell % kColumns),
            CharTextureManager::kCellSide * ((cell / kColumns) % rows),
            (cell / (kColumns * rows)) % kLayerCount};
}

// Restores the texture bound on unit 0 and the active unit.
class AtlasBinding {
public:
    // The active unit is read before it is switched, and the bound texture after, because
    // GL_TEXTURE_BINDING_2D answers for the active unit only.
    explicit AtlasBinding(GLuint texture) {
        glGetIntegerv(GL_ACTIVE_TEXTURE, &m_activeUnit);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &m_previous);
        glBindTexture(GL_TEXTURE_2D, texture);
    }
    ~AtlasBinding() {
        // Rebinds while unit 0 is still active; switching units first would put the old texture on
        // the wrong unit.
        glBindTexture(GL_TEXTURE_2D, GLuint(m_previous));
        glActiveTexture(GLenum(m_activeUnit));
    }
    AtlasBinding(const AtlasBinding &) = delete;
    AtlasBinding &operator=(const AtlasBinding &) = delete;

private:
    GLint m_activeUnit = GL_TEXTURE0;
    GLint m_previous = 0;
};

// A cell's owner stamp; 0 for a cell outside the atlas.
uint32_t OwnerAt(const std::vector<uint32_t> &owners, int32_t cell) {
    return cell >= 0 && size_t(cell) < owners.size() ? owners[size_t(cell)] : 0;
}

} // namespace

CharTextureManager &CharTextureManager::instance() {
    // The font service is built first so that it outlives the atlas, whose
    // release at exit gives its font ids back.
    FreeTypeGlyphInfo::instance();
    static CharTextureManager manager;
    return manager;
}

// Until Initialize runs, the cell count is the allocator's small starting count. The owner stamps
// cover the full atlas from the start and are only ever counted up, also across Release and
// Initialize, so a stamp cached earlier does not come to match again through a reset.
CharTextureManager::CharTextureManager()
    : m_cellCount(m_cells.Count()),
      m_cellOwners(size_t((kAtlasSide / kCellSide) * (kAtlasSide / kCellSide)), 0) {}

CharTextureManager::~CharTextureManager() {
    // At exit no context is current: the texture goes with the process.
    m_texture = 0;
    if (m_initialised)
        Release();
}

void CharTextureManager::Initialize(int32_t languageMode) {
    Lock();
    LockerGuard guard(this);
    FreeTypeGlyphInfo &fonts = FreeTypeGlyphInfo::instance();
    if (!fonts.IsInitialised())
        fonts.InitFontFiles();
    m_stamp = 0;
    m_cellCount = (kAtlasSide / kCellSide) * (kAtlasSide / kCellSide);
    // Dropping placed glyphs has to raise both counters, or texts would go on using entries that
    // the clear below destroys. With nothing placed there is nothing to invalidate.
    if (!m_glyphs.empty()) {
        ++m_handOvers;
        AllCellsLeft();
    }
    // Cells of glyphs dropped here stay taken until Release; the refresh
    // finds them so.
    m_glyphs.clear();
    // Has to be set before LoadDefaultFonts, which picks the face names by it.
    m_languageMode = languageMode;
    LoadDefaultFonts();
    m_cells.SetCount(m_cellCount);
    if (!m_texture)
        CreateAtlasTexture();
    m_initialised = true;
}

void CharTextureManager::Release() {
    Lock();
    LockerGuard guard(this);
    const std::vector<int32_t> fallbacks = m_fallbackFontIds;
    // Gives back the one reference that LoadDefaultFonts took for each fallback font. If it was
    // the last one, the font's glyphs and cells go with it.
    for (int32_t fontId : fallbacks)
        ReleaseFontId(fontId);
    m_fallbackFontIds.clear();
    m_fontReferences.clear();
    m_pending.clear();
    if (!m_glyphs.empty()) {
        ++m_handOvers;
        AllCellsLeft();
    }
    m_glyphs.clear();
    // Frees every cell by bit and not by glyph, so cells that Initialize left taken without a
    // glyph become usable again.
    m_cells.Reset();
    if (m_texture) {
        glDeleteTextures(1, &m_texture);
        m_texture = 0;
    }
    m_initialised = false;
}

bool CharTextureManager::IsInitialised() {
    Lock();
    LockerGuard guard(this);
    return m_initialised;
}

void CharTextureManager::AddWindowUser() {
    Lock();
    LockerGuard guard(this);
    ++m_windowUsers;
}

bool CharTextureManager::RemoveWindowUser() {
    Lock();
    LockerGuard guard(this);
    // Stops at zero, so a surplus removal does not unbalance a later AddWindowUser; it answers
    // true as well.
    if (m_windowUsers > 0)
        --m_windowUsers;
    return m_windowUsers == 0;
}

std::string CharTextureManager::GetDefaultFaceName(int32_t flag) {
    Lock();
    LockerGuard guard(this);
    const bool english = m_languageMode > 1;
    // Flag 0 asks for the language's main face and 1 for the other one. Mode 2 gives Arial for 0
    // and SimHei for 1; mode 1 gives SimHei for 0 and Arial for 1.
    return (flag == 0) == english ? "Arial" : "SimHei";
}

void CharTextureManager::LoadDefaultFonts() {
    Lock();
    LockerGuard guard(this);
    std::vector<int32_t> fallbacks;
    for (int32_t flag : {0, 1}) {
        std::string path;
        // A face without a font file is left out, so the list can hold fewer than two fonts;
        // GetFallbackFontId allows for that.
        if (!FreeTypeGlyphInfo::instance().GetFontFile(path, GetDefaultFaceName(flag)))
            continue;
        FontRequest request;
        request.path = path;
        request.characterSize = kDefaultCharacterSize;
        request.resolution = kDefaultResolution;
        fallbacks.push_back(GetFontId(request));
    }
    m_fallbackFontIds = fallbacks;
}

// Requests for a font already registered share its id. A successful call adds a reference that the
// caller gives back with ReleaseFontId; 0 means failure and adds none.
int32_t CharTextureManager::GetFontId(const FontRequest &request) {
    Lock();
    LockerGuard guard(this);
    FreeTypeGlyphInfo &fonts = FreeTypeGlyphInfo::instance();
    int32_t fontId = 0;
    if (!fonts.FindFontId(fontId, request)) {
        fontId = FirstFreeFontId();
        if (fontId == 0 || !fonts.RegisterFont(fontId, request))
            return 0;
    }
    m_fontReferences.insert(fontId);
    return fontId;
}

// Takes the lowest id without a reference, so a released id is soon used again for another font. 0
// stands for "none left" and cannot serve as an id.
int32_t CharTextureManager::FirstFreeFontId() {
    Lock();
    LockerGuard guard(this);
    for (int32_t id = kFirstFontId; id < kFontIdLimit; ++id)
        if (m_fontReferences.count(id) == 0)
            return id;
    return 0;
}

void CharTextureManager::ReleaseFontId(int32_t fontId) {
    Lock();
    LockerGuard guard(this);
    const auto reference = m_fontReferences.find(fontId);
    if (reference == m_fontReferences.end())
        return;
    // Erasing by iterator removes a single reference; the font and its glyphs stay while another
    // one is left.
    m_fontReferences.erase(reference);
    if (m_fontReferences.count(fontId))
        return;
    FreeTypeGlyphInfo::instance().ReleaseFont(fontId);
    // The glyphs have to go along with the font, since its id can be reused and the new font would
    // find the old images under its keys. The range relies on the keys of one font lying together
    // in the map, ordered by a 16-bit character.
    const auto first = m_glyphs.lower_bound(MakeGlyphKey(0, fontId));
    const auto last = m_glyphs.upper_bound(MakeGlyphKey(0xFFFF, fontId));
    std::vector<int32_t> cells;
    for (auto it = first; it != last; ++it) {
        cells.push_back(it->second.cell);
        CellLeft(it->second.cell);
    }
    if (first != last)
        ++m_handOvers;
    // The cells were collected beforehand because the erase below destroys the entries that name
    // them.
    m_cells.FreeCells(cells);
    m_glyphs.erase(first, last);
}

int32_t CharTextureManager::GetFallbackFontId(size_t index) {
    Lock();
    LockerGuard guard(this);
    // An index past the list answers the first fallback, so with one font loaded both indices name
    // the same one. Callers have to skip a result of 0.
    if (!m_initialised || m_fallbackFontIds.empty())
        return 0;
    return index < m_fallbackFontIds.size() ? m_fallbackFontIds[index] : m_fallbackFontIds[0];
}

uint32_t CharTextureManager::GetAtlasTexture() {
    Lock();
    LockerGuard guard(this);
    return m_texture;
}

uint64_t CharTextureManager::GetHandOverCount() {
    Lock();
    LockerGuard guard(this);
    return m_handOvers;
}

// Has to accompany every removal from m_glyphs: cached entry pointers are followed only while the
// stamps of their cells are unchanged. The caller raises m_handOvers itself, once for a whole
// group of cells; without that, StillHeldLocked would stop at its quick test and miss the change.
void CharTextureManager::CellLeft(int32_t cell) {
    if (cell >= 0 && size_t(cell) < m_cellOwners.size())
        ++m_cellOwners[size_t(cell)];
}

void CharTextureManager::AllCellsLeft() {
    for (uint32_t &owner : m_cellOwners)
        ++owner;
}

bool CharTextureManager::StillHeld(HeldGlyphCells &held) {
    Lock();
    LockerGuard guard(this);
    return StillHeldLocked(held);
}

// One comparison while no cell changed hands anywhere; otherwise one per
// held cell, so that a hand-over elsewhere costs the text nothing more.
bool CharTextureManager::StillHeldLocked(HeldGlyphCells &held) {
    // Say a text holds cells 5 and 9 with stamps 2 and 0. A hand-over of cell 7 fails this test,
    // but both stamps still match and the new count is noted, so the next check is quick again.
    // Once cell 9 goes to stamp 1, the answer is false.
    if (held.handOvers == m_handOvers)
        return true;
    for (size_t i = 0; i < held.cells.size(); ++i) {
        const int32_t cell = held.cells[i];
        if (cell < 0 || size_t(cell) >= m_cellOwners.size() ||
            m_cellOwners[size_t(cell)] != held.owners[i])
            return false;
    }
    held.handOvers = m_handOvers;
    return true;
}

bool CharTextureManager::KeepsEntries(PlacedGlyphEntries &placed, int32_t fontId, size_t count) {
    Lock();
    LockerGuard guard(this);
    return KeepsEntriesLocked(placed, fontId, count);
}

bool CharTextureManager::KeepsEntriesLocked(PlacedGlyphEntries &placed, int32_t fontId,
                                            size_t count) {
    // The characters are not compared, only their number and the font. A caller whose text changes
    // to another of equal length has to forget the entries itself. An empty list never counts as
    // kept.
    return !placed.entries.empty() && placed.fontId == fontId && placed.entries.size() == count &&
           StillHeldLocked(placed.held);
}

void CharTextureManager::BeginFrame() {
    Lock();
    LockerGuard guard(this);
    // The new stamp makes every placed glyph count as not yet wanted in this pass. Waiting glyphs
    // are dropped, so a text has to ask again in each pass until its glyphs are placed.
    ++m_stamp;
    m_pending.clear();
}

void CharTextureManager::RequestGlyph(GlyphKey key, float priority) {
    Lock();
    LockerGuard guard(this);
    RequestLocked(key, priority);
}

void CharTextureManager::RequestGlyphs(const std::wstring &characters, int32_t fontId,
                                       float priority) {
    Lock();
    LockerGuard guard(this);
    // Characters are cut to 16 bits, the range that ReleaseFontId covers when it removes a font's
    // glyphs.
    for (wchar_t c : characters)
        RequestLocked(MakeGlyphKey(uint32_t(c) & 0xFFFFu, fontId), priority);
}

void CharTextureManager::RequestGlyphs(const std::wstring &characters, int32_t fontId,
                                       float priority, PlacedGlyphEntries &placed) {
    Lock();
    LockerGuard guard(this);
    // The quick path needs no map lookup. It may follow the stored pointers because the lock is
    // held and unchanged stamps show that none of these entries was erased.
    if (KeepsEntriesLocked(placed, fontId, characters.size())) {
        for (GlyphEntry *entry : placed.entries)
            MarkRequested(*entry, priority);
        return;
    }
    placed.Forget();
    bool allPlaced = true;
    for (wchar_t c : characters) {
        const GlyphKey key = MakeGlyphKey(uint32_t(c) & 0xFFFFu, fontId);
        // One entry is recorded per character, repeats included, so that the list length can later
        // be compared with the text length. After the first missing glyph recording stops, but the
        // remaining characters are still stamped or queued; otherwise placed ones could lose their
        // cells in this pass.
        const auto found = m_glyphs.find(key);
        if (found == m_glyphs.end()) {
            m_pending.emplace(key, priority);
            allPlaced = false;
            continue;
        }
        MarkRequested(found->second, priority);
        if (allPlaced) {
            placed.entries.push_back(&found->second);
            placed.held.cells.push_back(found->second.cell);
            placed.held.owners.push_back(OwnerAt(m_cellOwners, found->second.cell));
        }
    }
    // A partial list is useless, as its entries would no longer line up with the characters.
    if (!allPlaced)
        placed.Forget();
    placed.held.handOvers = m_handOvers;
    placed.fontId = fontId;
}

void CharTextureManager::RequestLocked(GlyphKey key, float priority) {
    const auto placed = m_glyphs.find(key);
    if (placed == m_glyphs.end()) {
        // emplace leaves an existing entry alone, so a waiting glyph keeps the priority of its
        // first request in the pass.
        m_pending.emplace(key, priority);
        return;
    }
    MarkRequested(placed->second, priority);
}

void CharTextureManager::MarkRequested(GlyphEntry &entry, float priority) {
    // Within one pass the smallest priority wins: 5 and then 2 leaves 2. The first request of a
    // later pass replaces the old value even if it is larger, so 8 then gives 8.
    if (entry.stamp == m_stamp) {
        entry.priority = std::min(entry.priority, priority);
    } else {
        entry.stamp = m_stamp;
        entry.priority = priority;
    }
}

bool CharTextureManager::CreateAtlasTexture() {
    g_reportLog.Info(L"Font: GenFontTexture");
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (!texture)
        return false;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    {
        // The inner scope restores the binding before glPopAttrib restores the remaining state.
        AtlasBinding binding(texture);
        SetLinearClampSampling();
        // Starts the atlas fully transparent; without data the texture's contents would be
        // undefined.
        const std::vector<uint8_t> zeros(size_t(kAtlasSide) * kAtlasSide * 4, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kAtlasSide, kAtlasSide, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, zeros.data());
    }
    glPopAttrib();
    m_texture = texture;
    return true;
}

void CharTextureManager::UploadCell(int32_t cell, const uint8_t *image, int32_t left, int32_t top,
                                    int32_t width, int32_t height, int32_t lineHeight) {
    if (int64_t(width) * height <= 0)
        return;
    // The full cell is rebuilt from zeros and uploaded, so nothing of the previous glyph remains
    // around a smaller one.
    m_cellStaging.assign(size_t(kCellSide) * kCellSide * 4, 0);
    const int32_t column = std::max(left, 0);
    // Rows are clipped to the cell: a glyph wider than its cell must not
    // spill into the cell's next row.
    const int32_t copied = std::min(width, kCellSide - column);
    for (int32_t d = 0; copied > 0 && d < height; ++d) {
        const int32_t row = std::max(top, 0) + d;
        // Rows end at the cell or the line height, whichever comes first: top 10, height 30 and
        // line height 24 copy rows 10 to 23.
        if (row >= kCellSide || row >= lineHeight)
            break;
        std::memcpy(&m_cellStaging[(size_t(row) * kCellSide + size_t(column)) * 4],
                    image + size_t(d) * size_t(width) * 4, size_t(copied) * 4);
    }
    const CellOrigin origin = GetCellOrigin(cell);
    AtlasBinding binding(m_texture);
    glEnable(GL_TEXTURE_2D);
    const GLclampf resident = 1.0f;
    glPrioritizeTextures(1, &m_texture, &resident);
    // The staging buffer is tightly packed, so row length and skips left over from other code
    // would make OpenGL read the wrong bytes. The old values are put back after the upload.
    GLint alignment = 4, rowLength = 0, skipRows = 0, skipPixels = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &skipRows);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &skipPixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, origin.x, origin.y, kCellSide, kCellSide, GL_RGBA,
                    GL_UNSIGNED_BYTE, m_cellStaging.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, skipRows);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, skipPixels);
    // Still acts on unit 0, as the binding is restored only on return. Texturing on that unit ends
    // up off, whatever it was before.
    glDisable(GL_TEXTURE_2D);
}

bool CharTextureManager::RasteriseIntoCell(GlyphKey source, int32_t cell, int32_t &advance,
                                           int32_t &lineHeight) {
    if (!m_texture && !CreateAtlasTexture())
        return false;
    FreeTypeGlyphInfo &fonts = FreeTypeGlyphInfo::instance();
    FontMetrics metrics;
    if (!fonts.GetFontMetrics(metrics, GlyphFontId(source)))
        return false;
    // The margin leaves room for the outline. Width 1.5 gives 4 * 2 = 8; with ascender 20,
    // descender -5 and maximum advance 24 the buffer is 33 rows by 32 columns, 4224 bytes. The
    // 64-bit sums keep extreme metrics from overflowing before the range check.
    const int32_t margin = 4 * int32_t(std::ceil(metrics.outlineWidth));
    const int64_t rows = int64_t(metrics.ascender) - metrics.descender + margin;
    const int64_t columns = int64_t(metrics.maxAdvance) + margin;
    if (rows <= 0 || columns <= 0 || rows > kMaxGlyphSide || columns > kMaxGlyphSide)
        return false;
    const size_t bytes = size_t(rows * columns * 4);
    if (m_rasterBuffer.size() < bytes)
        m_rasterBuffer.resize(bytes);
    // The buffer is reused between glyphs and does not shrink, so the part in use has to be
    // cleared each time.
    std::fill(m_rasterBuffer.begin(), m_rasterBuffer.begin() + std::ptrdiff_t(bytes), 0);
    GlyphImageInfo info;
    uint32_t byteCount = uint32_t(bytes);
    if (!fonts.RasteriseGlyph(info, m_rasterBuffer.data(), byteCount, GlyphCharacter(source),
                              GlyphFontId(source)))
        return false;
    // The line height leaves out the outline margin. It and the advance are written only after
    // rasterising succeeded; on failure the caller's values stay as they were.
    lineHeight = metrics.ascender - metrics.descender;
    UploadCell(cell, m_rasterBuffer.data(), info.left, info.top, info.width, info.height,
               lineHeight);
    advance = info.cellAdvance;
    return true;
}

bool CharTextureManager::RasteriseWithFallback(GlyphKey key, int32_t cell, int32_t &advance,
                                               int32_t &lineHeight) {
    if (RasteriseIntoCell(key, cell, advance, lineHeight))
        return true;
    // A fallback font only supplies the image. The callers enter the glyph under the key that was
    // asked for, so later lookups with the original font find it.
    for (size_t index : {size_t(0), size_t(1)}) {
        const int32_t fallback = GetFallbackFontId(index);
        if (fallback && RasteriseIntoCell(WithFontId(key, fallback), cell, advance, lineHeight))
            return true;
    }
    return false;
}

void CharTextureManager::EnterGlyph(GlyphKey key, float priority, int32_t cell, int32_t advance,
                                    int32_t lineHeight) {
    m_glyphs[key] = GlyphEntry{key, m_stamp, priority, cell, advance, lineHeight};
}

void CharTextureManager::Refresh(GlyphKeySet &evicted) {
    Lock();
    LockerGuard guard(this);
    if (m_pending.empty())
        return;
    const size_t batch = std::min(m_pending.size(), size_t(kBatchLimit));
    // Counts glyphs, not allocator bits, so it can exceed the cells that are really free when
    // Initialize has left some taken.
    const int64_t free = int64_t(m_cellCount) - int64_t(m_glyphs.size());
    size_t placed = 0;
    if (free >= int64_t(batch)) {
        // Here the placed glyphs stay in m_pending until BeginFrame clears it.
        PlaceInFreeCells(batch, false, placed);
        return;
    }
    // Glyphs placed here have to leave m_pending, or the ranking below would list them twice. With
    // a batch of 8, 3 free cells and 20 waiting, 3 are placed and up to 6 swaps follow.
    if (free > 0 && !PlaceInFreeCells(size_t(free), true, placed))
        return;
    ReplaceLeastWanted(placed, batch, evicted);
}

// Places pending glyphs in key order into free cells until `limit` are
// placed. False when a glyph that no face can draw ended the refresh.
bool CharTextureManager::PlaceInFreeCells(size_t limit, bool removePending, size_t &placed) {
    for (auto it = m_pending.begin(); it != m_pending.end() && placed < limit;) {
        const int32_t cell = m_cells.FirstFree();
        if (cell < 0) {
            // No cell is left although the count promised one; true lets Refresh go on to
            // swapping.
            if (removePending)
                return true;
            ++it;
            continue;
        }
        int32_t advance = 0, lineHeight = 0;
        // The cell is marked taken only after drawing succeeded, so a failure here leaves it free.
        if (!RasteriseWithFallback(it->first, cell, advance, lineHeight))
            return false;
        EnterGlyph(it->first, it->second, cell, advance, lineHeight);
        m_cells.Take(cell);
        ++placed;
        it = removePending ? m_pending.erase(it) : std::next(it);
    }
    return true;
}

bool GlyphRankOrder(const RankedGlyph &a, const RankedGlyph &b) {
    if (a.stamp != b.stamp)
        return a.stamp > b.stamp;
    return a.priority < b.priority;
}

// When more glyphs are wanted than there are cells: every glyph ranks by
// the pass that last wanted it (latest first), then by priority (smallest
// first); a waiting glyph that ranks within the cell count takes the cell of
// the lowest-ranked placed glyph beyond it. A full atlas hands over one
// glyph more than the batch per refresh, so a text waiting on a full atlas
// fills in a little faster than one on free cells.
void CharTextureManager::ReplaceLeastWanted(size_t placed, size_t batch, GlyphKeySet &evicted) {
    std::vector<RankedGlyph> ranked;
    ranked.reserve(m_glyphs.size() + m_pending.size());
    for (const auto &[key, entry] : m_glyphs)
        ranked.push_back(RankedGlyph{key, entry.stamp, entry.priority, false});
    for (const auto &[key, priority] : m_pending)
        ranked.push_back(RankedGlyph{key, m_stamp, priority, true});
    // Placed glyphs were added first and the sort is stable, so on equal rank they stay ahead and
    // a waiting glyph does not push them out.
    std::stable_sort(ranked.begin(), ranked.end(), GlyphRankOrder);
    const int64_t cells = m_cellCount;
    // i looks from the front for waiting glyphs, h from the back for placed ones outside the cell
    // count. With 4 cells, 4 placed glyphs and one waiting at rank 0, h starts at 4 and the glyph
    // there gives up its cell.
    int64_t i = 0, h = int64_t(ranked.size()) - 1;
    while (i < cells && h >= cells && placed <= batch) {
        if (!ranked[size_t(i)].pending) {
            ++i;
            continue;
        }
        while (h >= 0 && !m_glyphs.count(ranked[size_t(h)].key))
            --h;
        if (i >= cells || h < cells)
            break;
        const GlyphKey loser = ranked[size_t(h)].key;
        const GlyphKey winner = ranked[size_t(i)].key;
        const int32_t cell = m_glyphs[loser].cell;
        int32_t advance = 0, lineHeight = 0;
        // A glyph no face has still takes the cell, with no size: its
        // text leaves it out of the line.
        if (!RasteriseWithFallback(winner, cell, advance, lineHeight))
            advance = lineHeight = 0;
        // The cell passes directly from loser to winner and its allocator bit stays set. The set
        // is only added to, so entries the caller already had in it remain.
        evicted.insert(loser);
        m_glyphs.erase(loser);
        CellLeft(cell);
        // Reads the winner's priority from m_pending, so this has to come before the erase.
        EnterGlyph(winner, m_pending[winner], cell, advance, lineHeight);
        m_pending.erase(winner);
        ++m_handOvers;
        ++placed;
        ++i;
        --h;
    }
}

bool CharTextureManager::GetGlyphTexCoords(GlyphTexCoords &coords, GlyphKey key) {
    Lock();
    LockerGuard guard(this);
    const auto found = m_glyphs.find(key);
    if (found == m_glyphs.end())
        return false;
    const CellOrigin origin = GetCellOrigin(found->second.cell);
    // Positions and sizes are fractions of the atlas side. The width is the advance and the height
    // the line height, not the extent of the drawn image.
    coords.u = float(origin.x) / float(kAtlasSide);
    coords.v = float(origin.y) / float(kAtlasSide);
    coords.layer = float(origin.layer) / float(kLayerCount);
    coords.width = float(found->second.advance) / float(kAtlasSide);
    coords.height = float(found->second.lineHeight) / float(kAtlasSide);
    coords.cell = found->second.cell;
    // Cell and stamp are read under the same lock, so a caller can keep the pair and later have
    // StillHeld check it.
    coords.cellOwner = OwnerAt(m_cellOwners, found->second.cell);
    return true;
}

bool CharTextureManager::GetGlyphSize(int32_t &advance, int32_t &lineHeight, GlyphKey key,
                                      bool measure) {
    Lock();
    LockerGuard guard(this);
    if (const auto found = m_glyphs.find(key); found != m_glyphs.end()) {
        advance = found->second.advance;
        lineHeight = found->second.lineHeight;
        return true;
    }
    // Measuring passes no image buffer and places nothing in the atlas, so it works for glyphs
    // that were never requested.
    if (!measure)
        return false;
    FreeTypeGlyphInfo &fonts = FreeTypeGlyphInfo::instance();
    FontMetrics metrics;
    GlyphImageInfo info;
    uint32_t byteCount = 0;
    if (!fonts.GetFontMetrics(metrics, GlyphFontId(key)) ||
        !fonts.RasteriseGlyph(info, nullptr, byteCount, GlyphCharacter(key), GlyphFontId(key)))
        return false;
    advance = info.cellAdvance;
    lineHeight = metrics.ascender - metrics.descender;
    return true;
}

bool CharTextureManager::GetGlyphSizeWithFallback(int32_t &advance, int32_t &lineHeight,
                                                  GlyphKey key, bool measure) {
    Lock();
    LockerGuard guard(this);
    // When measuring, the requested font is measured before a fallback is tried, even if the
    // fallback's glyph is already placed.
    if (GetGlyphSize(advance, lineHeight, key, measure))
        return true;
    for (size_t index : {size_t(0), size_t(1)}) {
        const int32_t fallback = GetFallbackFontId(index);
        if (fallback && GetGlyphSize(advance, lineHeight, WithFontId(key, fallback), measure))
            return true;
    }
    return false;
}

bool CharTextureManager::IsPlaced(GlyphKey key) {
    Lock();
    LockerGuard guard(this);
    return m_glyphs.count(key) != 0;
}

size_t CharTextureManager::PlacedCount() {
    Lock();
    LockerGuard guard(this);
    return m_glyphs.size();
}

size_t CharTextureManager::PendingCount() {
    Lock();
    LockerGuard guard(this);
    return m_pending.size();
}

bool CharTextureManager::GetEntry(GlyphKey key, GlyphEntry &entry) {
    Lock();
    LockerGuard guard(this);
    const auto found = m_glyphs.find(key);
    if (found == m_glyphs.end())
        return false;
    // Hands out a copy, which later requests and swaps do not update.
    entry = found->second;
    return true;
}

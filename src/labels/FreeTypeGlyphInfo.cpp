#include "labels/FreeTypeGlyphInfo.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/CLockable.h"
#include "core/LogFile.h"
#include "labels/GlyphBlend.h"
#include "platform/font/FontFolder.h"

// Coverage planes over a box of pixels around the glyph (y upward from the
// baseline, rows stored bottom-up) that spans are written into as FreeType
// delivers them, with the extent they reached; the RGBA image is made from
// them in one pass at the end. Outside what the current glyph touched both
// planes are all zero.
struct GlyphCanvas {
    // Rim: kRimTouched | coverage where a border span lay (its coverage may
    // be 0 and still sets the outline colour), 0 elsewhere.
    std::vector<uint16_t> rim;
    std::vector<uint8_t> fill; // fill coverage, only when the fill is blended
    int x0 = 0, y0 = 0, width = 0, height = 0;
    int xmin = 0, xmax = -1, ymin = 0, ymax = -1;
    size_t fillSpans = 0;
    bool blendFill = true;

    size_t Index(int x, int y) const { return size_t(y - y0) * size_t(width) + size_t(x - x0); }
};

// A pixel's colour (alpha 0) by whether the rim touched it and its fill
// coverage, for one pair of outline and fill colours: a rim pixel starts as
// the outline colour, any other as black, and the fill blends toward its
// colour from there.
struct GlyphColourTable {
    uint32_t rgb[2][256] = {};
    uint8_t outline[3] = {}, fill[3] = {};
    bool blendFill = false, built = false;
};

// The stroker's border exported into arrays kept from glyph to glyph, so
// that stroking allocates nothing once they are large enough.
struct GlyphBorder {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contours;
    FT_Outline outline{};
};

struct GlyphRasterScratch {
    GlyphCanvas canvas;
    GlyphBorder borderOutline;
    GlyphColourTable colours;
};

namespace {

// Families the engine asks for by their Windows names, and the installed
// family each stands for when the folder has no file of that name.
const std::pair<const char *, const char *> kFamilyAliases[] = {
    {"Arial", "Liberation Sans"},
    {"SimHei", "WenQuanYi Micro Hei"},
    {"SimSun", "WenQuanYi Micro Hei"},
};

// Glyphs far outside any cell are clipped: an outline of a damaged font
// could otherwise ask the rasteriser for millions of spans.
constexpr int kGlyphSpanClip = 4096;
// A glyph is drawn into a canvas around its outlines first: up to 2048 x
// 2048 pixels (a glyph of some 1,500 points at 96 dpi); a larger box fails.
// A canvas beyond 256 x 256 is given back after its glyph.
constexpr int64_t kGlyphCanvasPixels = int64_t(2048) * 2048;
constexpr size_t kGlyphCanvasKeptPixels = size_t(256) * 256;

// Set while the library's load-time scan runs: the main log may not be
// built yet then, so that scan reports to its own log only.
constinit bool g_scanningAtLoad = false;

void ReportScanError(LogFile &scanLog, const char *format, const char *argument) {
    scanLog.ErrorA(format, argument);
    if (!g_scanningAtLoad)
        g_reportLog.ErrorA(format, argument);
}

constexpr uint16_t kRimTouched = 0x100;

inline uint32_t PackPixel(const uint8_t rgba[4]) {
    uint32_t value;
    std::memcpy(&value, rgba, 4);
    return value;
}

// Spans' reach, held in locals while a callback runs: every byte written to
// a plane could otherwise be a write to the canvas's fields.
struct SpanReach {
    explicit SpanReach(GlyphCanvas &canvas, int y)
        : canvas(canvas), xmin(canvas.xmin), xmax(canvas.xmax) {
        canvas.ymin = std::min(canvas.ymin, y);
        canvas.ymax = std::max(canvas.ymax, y);
    }
    ~SpanReach() {
        canvas.xmin = xmin;
        canvas.xmax = xmax;
    }
    void Add(int x, int length) {
        xmin = std::min(xmin, x);
        xmax = std::max(xmax, x + length - 1);
    }

    GlyphCanvas &canvas;
    int xmin, xmax;
};

// The rim overwrites: the outline colour with the span's coverage as alpha.
void DrawRimSpans(int y, int count, const FT_Span *spans, void *user) {
    if (count <= 0)
        return;
    auto &canvas = *static_cast<GlyphCanvas *>(user);
    SpanReach reach(canvas, y);
    uint16_t *row = canvas.rim.data() + canvas.Index(canvas.x0, y);
    const int x0 = canvas.x0;
    for (int i = 0; i < count; ++i) {
        const FT_Span span = spans[i];
        uint16_t *first = row + (span.x - x0);
        const auto value = uint16_t(kRimTouched | span.coverage);
        // Most rim spans are single edge pixels.
        if (span.len == 1)
            *first = value;
        else
            std::fill_n(first, span.len, value);
        reach.Add(span.x, span.len);
    }
}

// The fill blends over the rim by its coverage, when the outline is drawn.
void DrawFillSpans(int y, int count, const FT_Span *spans, void *user) {
    if (count <= 0)
        return;
    auto &canvas = *static_cast<GlyphCanvas *>(user);
    canvas.fillSpans += size_t(count);
    SpanReach reach(canvas, y);
    uint8_t *row = canvas.fill.data() + canvas.Index(canvas.x0, y);
    const int x0 = canvas.x0;
    const bool blend = canvas.blendFill;
    for (int i = 0; i < count; ++i) {
        const FT_Span span = spans[i];
        reach.Add(span.x, span.len);
        if (!blend)
            continue;
        if (span.len == 1)
            row[span.x - x0] = span.coverage;
        else
            std::memset(row + (span.x - x0), span.coverage, span.len);
    }
}

// Fills the colour table for the style's colours, unless it holds them.
void PrepareColourTable(GlyphColourTable &table, const GlyphStyle &style, bool blendFill) {
    if (table.built && table.blendFill == blendFill &&
        std::equal(table.outline, table.outline + 3, style.outlineColour) &&
        std::equal(table.fill, table.fill + 3, style.fill))
        return;
    for (int touched = 0; touched < 2; ++touched)
        for (int coverage = 0; coverage < 256; ++coverage) {
            uint8_t rgba[4] = {};
            for (int c = 0; c < 3; ++c) {
                const uint8_t start = touched ? style.outlineColour[c] : 0;
                rgba[c] = blendFill ? BlendGlyphChannel(start, uint8_t(coverage), style.fill[c])
                                    : start;
            }
            table.rgb[touched][coverage] = PackPixel(rgba);
        }
    std::copy(style.outlineColour, style.outlineColour + 3, table.outline);
    std::copy(style.fill, style.fill + 3, table.fill);
    table.blendFill = blendFill;
    table.built = true;
}

// Writes the covered box as RGBA rows top-down into `buffer` (when given)
// and zeroes the planes there, or gives back the planes of an unusually
// large glyph.
void ComposeAndClear(GlyphCanvas &canvas, const GlyphColourTable &table, uint8_t *buffer) {
    if (canvas.xmax >= canvas.xmin) {
        const size_t columns = size_t(canvas.xmax - canvas.xmin + 1);
        const uint8_t alpha[4] = {0, 0, 0, 1};
        const uint32_t alphaUnit = PackPixel(alpha);
        for (int y = canvas.ymax; y >= canvas.ymin; --y) {
            const size_t first = canvas.Index(canvas.xmin, y);
            uint16_t *rim = canvas.rim.data() + first;
            uint8_t *fill = canvas.fill.data() + first;
            if (!buffer) {
                std::memset(rim, 0, columns * sizeof(uint16_t));
                std::memset(fill, 0, columns);
                continue;
            }
            // Zeroed as they are read: glyph rows are too short for two
            // memset calls per row to pay.
            for (size_t x = 0; x < columns; ++x) {
                const unsigned r = rim[x], f = fill[x];
                rim[x] = 0;
                fill[x] = 0;
                const unsigned a = std::min(255u, (r & 0xFFu) + f);
                const uint32_t pixel = table.rgb[r >> 8][f] | a * alphaUnit;
                std::memcpy(buffer + x * 4, &pixel, 4);
            }
            buffer += columns * 4;
        }
    }
    if (canvas.rim.size() > kGlyphCanvasKeptPixels) {
        std::vector<uint16_t>().swap(canvas.rim);
        std::vector<uint8_t>().swap(canvas.fill);
    }
}

// The pixel box around an outline, one pixel wider on each side, clipped
// to kGlyphSpanClip.
FT_BBox PixelBox(const FT_Outline &outline) {
    FT_BBox box;
    FT_Outline_Get_CBox(const_cast<FT_Outline *>(&outline), &box);
    auto pixel = [](FT_Pos v, bool up) {
        const FT_Pos p = (up ? v + 63 : v) >> 6;
        return std::clamp<FT_Pos>(up ? p + 1 : p - 1, -kGlyphSpanClip, kGlyphSpanClip);
    };
    return {pixel(box.xMin, false), pixel(box.yMin, false), pixel(box.xMax, true),
            pixel(box.yMax, true)};
}

// Sizes the (zero) canvas to the box; false when the box is beyond
// kGlyphCanvasPixels.
bool PrepareCanvas(GlyphCanvas &canvas, const FT_BBox &box) {
    const int64_t width = box.xMax - box.xMin, height = box.yMax - box.yMin;
    if (width <= 0 || height <= 0 || width * height > kGlyphCanvasPixels)
        return false;
    const size_t pixels = size_t(width * height);
    if (canvas.rim.size() < pixels) {
        canvas.rim.resize(pixels);
        canvas.fill.resize(pixels);
    }
    canvas.x0 = int(box.xMin);
    canvas.y0 = int(box.yMin);
    canvas.width = int(width);
    canvas.height = int(height);
    canvas.xmin = canvas.ymin = std::numeric_limits<int>::max();
    canvas.xmax = canvas.ymax = std::numeric_limits<int>::min();
    canvas.fillSpans = 0;
    return true;
}

bool RenderSpans(FT_Library library, FT_Outline &outline, FT_SpanFunc draw, GlyphCanvas &canvas) {
    FT_Raster_Params params{};
    // Clipped to the canvas. The rasteriser also works in bands over the
    // clip box's rows: a box around the glyph keeps it to the glyph's rows.
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = draw;
    params.user = &canvas;
    params.clip_box = {canvas.x0, canvas.y0, canvas.x0 + canvas.width, canvas.y0 + canvas.height};
    return FT_Outline_Render(library, &outline, &params) == 0;
}

// The outer border of `source`, widened by the outline radius: what
// FT_Glyph_StrokeBorder makes, without its two copies of the outline and
// the fresh arrays of the result.
bool StrokeOuterBorder(FT_Stroker stroker, FT_Outline &source, float outlineWidth,
                       GlyphBorder &border) {
    FT_Stroker_Set(stroker, static_cast<FT_Fixed>(outlineWidth * 64.0f), FT_STROKER_LINECAP_ROUND,
                   FT_STROKER_LINEJOIN_ROUND, 0);
    const FT_StrokerBorder side = FT_Outline_GetOutsideBorder(&source);
    if (FT_Stroker_ParseOutline(stroker, &source, 0) != 0)
        return false;
    FT_UInt points = 0, contours = 0;
    if (FT_Stroker_GetBorderCounts(stroker, side, &points, &contours) != 0)
        return false;
    // The limits FreeType puts on any outline it makes.
    if (points > FT_OUTLINE_POINTS_MAX || contours > points)
        return false;
    if (border.points.size() < points) {
        border.points.resize(points);
        border.tags.resize(points);
    }
    if (border.contours.size() < contours)
        border.contours.resize(contours);
    FT_Outline &outline = border.outline;
    outline = FT_Outline{};
    outline.points = border.points.data();
    outline.tags = border.tags.data();
    outline.contours = border.contours.data();
    FT_Stroker_ExportBorder(stroker, side, &outline);
    return true;
}

// Draws the glyph's rim and fill coverage into the canvas and makes the
// image of the covered box from them: the rim overwrites, the fill blends
// over it.
bool RenderGlyphImage(FT_Library library, FT_Stroker stroker, FT_Face face,
                      const GlyphStyle &style, uint32_t character, GlyphImageInfo &info,
                      uint8_t *buffer, uint32_t &byteCount, GlyphRasterScratch &scratch) {
    const FT_UInt index = FT_Get_Char_Index(face, character & 0xFFFF);
    if (index == 0)
        return false;
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;
    FT_Outline &glyph = face->glyph->outline;
    GlyphBorder &border = scratch.borderOutline;
    if (!StrokeOuterBorder(stroker, glyph, style.outlineWidth, border))
        return false;
    // Both outlines' boxes: the rim holds the fill but for rounding.
    const FT_BBox fillBox = PixelBox(glyph), rimBox = PixelBox(border.outline);
    const FT_BBox box = {std::min(fillBox.xMin, rimBox.xMin), std::min(fillBox.yMin, rimBox.yMin),
                         std::max(fillBox.xMax, rimBox.xMax), std::max(fillBox.yMax, rimBox.yMax)};
    GlyphCanvas &canvas = scratch.canvas;
    if (!PrepareCanvas(canvas, box))
        return false;
    canvas.blendFill = style.outline != 0;
    RenderSpans(library, border.outline, DrawRimSpans, canvas);
    RenderSpans(library, glyph, DrawFillSpans, canvas);

    const FT_Size_Metrics &size = face->size->metrics;
    const int32_t ascender = static_cast<int32_t>(size.ascender >> 6);
    const int32_t descender = static_cast<int32_t>(size.descender >> 6);
    const int32_t advance = static_cast<int32_t>(face->glyph->advance.x >> 6);
    if (canvas.fillSpans == 0) {
        ComposeAndClear(canvas, scratch.colours, nullptr);
        info = {advance, 0, 0, advance, ascender - descender};
        byteCount = 0;
        return true;
    }
    info.width = canvas.xmax - canvas.xmin + 1;
    info.height = canvas.ymax - canvas.ymin + 1;
    info.left = canvas.xmin;
    info.top = ascender - canvas.ymax;
    info.cellAdvance = std::max(advance, info.width);
    const uint64_t needed = uint64_t(info.width) * uint64_t(info.height) * 4u;
    const bool fits = needed <= byteCount;
    if (buffer && fits) {
        PrepareColourTable(scratch.colours, style, canvas.blendFill);
        byteCount = static_cast<uint32_t>(needed);
    }
    ComposeAndClear(canvas, scratch.colours, buffer && fits ? buffer : nullptr);
    return !buffer || fits;
}

} // namespace

FreeTypeGlyphInfo &FreeTypeGlyphInfo::instance() {
    static FreeTypeGlyphInfo service;
    return service;
}

FreeTypeGlyphInfo::FreeTypeGlyphInfo() : m_scratch(std::make_unique<GlyphRasterScratch>()) {}

FreeTypeGlyphInfo::~FreeTypeGlyphInfo() {
    if (m_initialised)
        Release();
}

bool FreeTypeGlyphInfo::IsInitialised() {
    Lock();
    LockerGuard guard(this);
    return m_initialised;
}

bool FreeTypeGlyphInfo::InitFontFiles() {
    Lock();
    LockerGuard guard(this);
    if (m_initialised || !m_faces.empty())
        return false;
    if (FT_Init_FreeType(&m_library) != 0) {
        m_library = nullptr;
        m_initialised = false;
        return false;
    }
    m_initialised = true;
    LogFile log(kLogModuleWord, L"InitFontFiles", 0, LogFormatTime, 0);
    log.Info(L"============================================");
    log.Info(L"Begin InitFontFiles.");
    ScanFontFolder(log);
    // The misspelling is the line every earlier version wrote.
    log.Info(L"End InifFontFiles.");
    log.Close();
    return true;
}

void FreeTypeGlyphInfo::ScanFontFolder(LogFile &log) {
    const std::string folder = platform::FontsFolderPath();
    std::vector<std::string> paths;
    const int code = platform::ListFolderFiles(folder, paths);
    if (code == platform::kFolderOutOfMemory) {
        ReportScanError(log, "%s", "Insufficient memory available");
        return;
    }
    if (code != platform::kFolderListed) {
        // The families found before stay usable.
        ReportScanError(log, "Cannot list the fonts folder \"%s\".", folder.c_str());
        return;
    }
    std::map<std::string, std::string> families;
    for (const std::string &path : paths) {
        FT_Face face = nullptr;
        if (FT_New_Face(m_library, path.c_str(), 0, &face) != 0)
            continue;
        if (face->family_name)
            families.emplace(face->family_name, path);
        FT_Done_Face(face);
    }
    AddFamilyAliases(families);
    ScopedLock lock(&m_familyLock);
    m_families.swap(families);
}

void FreeTypeGlyphInfo::AddFamilyAliases(std::map<std::string, std::string> &families) const {
    for (const auto &[alias, family] : kFamilyAliases) {
        if (families.count(alias))
            continue;
        const auto found = families.find(family);
        if (found != families.end())
            families.emplace(alias, found->second);
    }
}

bool FreeTypeGlyphInfo::Release() {
    Lock();
    LockerGuard guard(this);
    for (const auto &[face, request] : m_faces)
        FT_Done_Face(face);
    m_faces.clear();
    m_openFaces.clear();
    m_fonts.clear();
    m_fontsByFace.clear();
    m_fontsByStyle.clear();
    m_styles.clear();
    m_styleIds.clear();
    if (m_stroker) {
        FT_Stroker_Done(m_stroker);
        m_stroker = nullptr;
    }
    if (m_library && FT_Done_FreeType(m_library) != 0)
        return false;
    m_library = nullptr;
    m_initialised = false;
    return true;
}

bool FreeTypeGlyphInfo::GetFontFile(std::string &path, const std::string &family) {
    ScopedLock lock(&m_familyLock);
    const auto found = m_families.find(family);
    if (found == m_families.end())
        return false;
    path = found->second;
    return true;
}

bool FreeTypeGlyphInfo::FindFontId(int32_t &fontId, const FontRequest &request) {
    Lock();
    LockerGuard guard(this);
    const auto face = m_openFaces.find(request);
    const auto style = m_styleIds.find(request.style);
    if (face == m_openFaces.end() || style == m_styleIds.end())
        return false;
    std::vector<int32_t> byFace, byStyle, common;
    for (auto [it, end] = m_fontsByFace.equal_range(face->second); it != end; ++it)
        byFace.push_back(it->second);
    for (auto [it, end] = m_fontsByStyle.equal_range(style->second); it != end; ++it)
        byStyle.push_back(it->second);
    std::sort(byFace.begin(), byFace.end());
    std::sort(byStyle.begin(), byStyle.end());
    std::set_intersection(byFace.begin(), byFace.end(), byStyle.begin(), byStyle.end(),
                          std::back_inserter(common));
    if (common.empty())
        return false;
    fontId = common.front();
    return true;
}

FT_Face FreeTypeGlyphInfo::OpenFace(const FontRequest &request) {
    if (const auto found = m_openFaces.find(request); found != m_openFaces.end())
        return found->second;
    if (!m_library)
        return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(m_library, request.path.c_str(), request.faceIndex, &face) != 0)
        return nullptr;
    if (FT_Set_Char_Size(face, FT_F26Dot6(request.characterSize) << 6, 0,
                         static_cast<FT_UInt>(std::max(request.resolution, 0)), 0) != 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    FontRequest faceOnly = request;
    faceOnly.style = GlyphStyle();
    m_faces.emplace(face, faceOnly);
    m_openFaces.emplace(faceOnly, face);
    return face;
}

int32_t FreeTypeGlyphInfo::GetStyleId(const GlyphStyle &style) {
    if (const auto found = m_styleIds.find(style); found != m_styleIds.end())
        return found->second;
    int32_t id = 0;
    for (const auto &entry : m_styles) {
        if (entry.first != id)
            break;
        if (id == std::numeric_limits<int32_t>::max() - 1)
            return -1;
        ++id;
    }
    m_styles.emplace(id, style);
    m_styleIds.emplace(style, id);
    return id;
}

bool FreeTypeGlyphInfo::RegisterFont(int32_t fontId, const FontRequest &request) {
    Lock();
    LockerGuard guard(this);
    if (m_fonts.count(fontId))
        return false;
    FT_Face face = OpenFace(request);
    if (!face)
        return false;
    const int32_t styleId = GetStyleId(request.style);
    if (styleId < 0)
        return false;
    m_fonts.emplace(fontId, std::make_pair(face, styleId));
    m_fontsByFace.emplace(face, fontId);
    m_fontsByStyle.emplace(styleId, fontId);
    return true;
}

namespace {

template <class Multimap, class Key>
void EraseValue(Multimap &map, const Key &key, int32_t value) {
    for (auto [it, end] = map.equal_range(key); it != end; ++it)
        if (it->second == value) {
            map.erase(it);
            return;
        }
}

} // namespace

bool FreeTypeGlyphInfo::ReleaseFont(int32_t fontId) {
    Lock();
    LockerGuard guard(this);
    const auto font = m_fonts.find(fontId);
    if (font == m_fonts.end())
        return false;
    const auto [face, styleId] = font->second;
    EraseValue(m_fontsByFace, face, fontId);
    if (m_fontsByFace.count(face) == 0) {
        if (const auto entry = m_faces.find(face); entry != m_faces.end()) {
            m_openFaces.erase(entry->second);
            m_faces.erase(entry);
        }
        FT_Done_Face(face);
    }
    EraseValue(m_fontsByStyle, styleId, fontId);
    if (m_fontsByStyle.count(styleId) == 0) {
        if (const auto style = m_styles.find(styleId); style != m_styles.end()) {
            m_styleIds.erase(style->second);
            m_styles.erase(style);
        }
    }
    m_fonts.erase(font);
    return true;
}

bool FreeTypeGlyphInfo::GetFontMetrics(FontMetrics &metrics, int32_t fontId) {
    Lock();
    LockerGuard guard(this);
    const auto font = m_fonts.find(fontId);
    if (!m_initialised || font == m_fonts.end() || font->second.second < 0)
        return false;
    const auto style = m_styles.find(font->second.second);
    FT_Face face = font->second.first;
    if (style == m_styles.end() || !face || !face->size)
        return false;
    const FT_Size_Metrics &size = face->size->metrics;
    metrics.ascender = static_cast<int32_t>(size.ascender >> 6);
    metrics.descender = static_cast<int32_t>(size.descender >> 6);
    metrics.lineGap = static_cast<int32_t>((size.height >> 6) + (size.descender >> 6) -
                                           (size.ascender >> 6));
    metrics.maxAdvance = static_cast<int32_t>(size.max_advance >> 6);
    metrics.outlineWidth = style->second.outline ? style->second.outlineWidth : 0.0f;
    return true;
}

bool FreeTypeGlyphInfo::RasteriseGlyph(GlyphImageInfo &info, uint8_t *buffer, uint32_t &byteCount,
                                       uint32_t character, int32_t fontId) {
    Lock();
    LockerGuard guard(this);
    const auto font = m_fonts.find(fontId);
    if (!m_initialised || font == m_fonts.end())
        return false;
    const auto style = m_styles.find(font->second.second);
    if (!font->second.first || style == m_styles.end())
        return false;
    if (!m_stroker && FT_Stroker_New(m_library, &m_stroker) != 0) {
        m_stroker = nullptr;
        return false;
    }
    return RenderGlyphImage(m_library, m_stroker, font->second.first, style->second, character,
                            info, buffer, byteCount, *m_scratch);
}

size_t FreeTypeGlyphInfo::OpenFaceCount() {
    Lock();
    LockerGuard guard(this);
    return m_faces.size();
}

namespace {

// The fonts folder is scanned while the library loads. Errors of this first
// scan go to its own log only: the main log may not be built yet.
const bool g_fontsScannedAtLoad = [] {
    g_scanningAtLoad = true;
    FreeTypeGlyphInfo::instance().InitFontFiles();
    g_scanningAtLoad = false;
    return true;
}();

} // namespace

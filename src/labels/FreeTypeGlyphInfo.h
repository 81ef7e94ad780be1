#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Locker.h"
#include "labels/FontRequest.h"
#include "platform/sync/CriticalSection.h"

typedef struct FT_LibraryRec_ *FT_Library;
typedef struct FT_FaceRec_ *FT_Face;
typedef struct FT_StrokerRec_ *FT_Stroker;

// Line metrics of a font id, in whole pixels.
struct FontMetrics {
    int32_t ascender = 0;
    int32_t descender = 0; // negative below the baseline
    int32_t lineGap = 0;
    int32_t maxAdvance = 0;
    float outlineWidth = 0.0f; // 0 when the style draws no outline
};

// Where a rasterised glyph lies, in pixels.
struct GlyphImageInfo {
    int32_t cellAdvance = 0; // max(advance, width)
    int32_t left = 0;        // image's first column from the pen
    int32_t top = 0;         // image's first row below the ascender line
    int32_t width = 0;
    int32_t height = 0;
};

// The process-wide font service of the text pipeline: which font file holds
// which family, FreeType faces at their sizes, font ids (a face with a
// style) chosen by the caller, their line metrics, and single glyphs
// rasterised with an outline into RGBA images.
//
// Lock order: the glyph atlas's lock, then this one. The family table has a
// leaf lock of its own, so GetFontFile is safe while a scan replaces it.
class FreeTypeGlyphInfo : public Locker {
public:
    static FreeTypeGlyphInfo &instance();
    ~FreeTypeGlyphInfo() override;

    // Starts FreeType and scans the fonts folder (platform::FontsFolderPath),
    // logging to "InitFontFiles". False when already initialised.
    bool InitFontFiles();
    // Closes every face and shuts FreeType down; the family table stays.
    bool Release();
    bool IsInitialised();

    // Exact, case-sensitive family lookup.
    bool GetFontFile(std::string &path, const std::string &family);

    bool FindFontId(int32_t &fontId, const FontRequest &request);
    bool RegisterFont(int32_t fontId, const FontRequest &request);
    bool ReleaseFont(int32_t fontId);
    bool GetFontMetrics(FontMetrics &metrics, int32_t fontId);
    // `buffer` may be null: then only `info` is computed. Otherwise it must
    // hold width x height x 4 bytes (`byteCount` in: its size, out: the
    // bytes used; 0 for an empty glyph such as a space); every pixel of the
    // image is written. A glyph beyond 2048 x 2048 pixels fails.
    bool RasteriseGlyph(GlyphImageInfo &info, uint8_t *buffer, uint32_t &byteCount,
                        uint32_t character, int32_t fontId);

    // For tests and diagnostics: how many faces are open.
    size_t OpenFaceCount();

private:
    FreeTypeGlyphInfo();
    FT_Face OpenFace(const FontRequest &request);
    int32_t GetStyleId(const GlyphStyle &style);
    void ScanFontFolder(class LogFile &log);
    void AddFamilyAliases(std::map<std::string, std::string> &families) const;

    std::map<FT_Face, FontRequest> m_faces;
    std::map<FontRequest, FT_Face> m_openFaces;
    std::map<int32_t, GlyphStyle> m_styles;
    std::map<GlyphStyle, int32_t> m_styleIds;
    std::map<int32_t, std::pair<FT_Face, int32_t>> m_fonts;
    std::multimap<FT_Face, int32_t> m_fontsByFace;
    std::multimap<int32_t, int32_t> m_fontsByStyle;
    std::map<std::string, std::string> m_families;
    platform::CriticalSection m_familyLock;
    FT_Library m_library = nullptr;
    // Reused by every rasterisation (under the lock), with the span lists
    // and the stroked border's arrays: a glyph allocates nothing once they
    // have grown.
    FT_Stroker m_stroker = nullptr;
    std::unique_ptr<struct GlyphRasterScratch> m_scratch;
    bool m_initialised = false;
};

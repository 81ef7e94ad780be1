#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "labels/CharTextureManager.h"
#include "labels/FreeTypeGlyphInfo.h"
#include "platform/font/FontFolder.h"
#include "support/TempFolder.h"

namespace test {

inline constexpr const char *kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char *kLiberationSans =
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
inline constexpr const char *kWenQuanYi = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// A fonts folder of links (name -> font file) that the font service scans
// instead of the engine's own, for the life of the object. The atlas and the
// font service start empty and are released again at the end.
class ScopedFontsFolder {
public:
    explicit ScopedFontsFolder(const std::vector<std::pair<std::string, std::string>> &links = {
                                   {"DejaVuSans.ttf", kDejaVuSans},
                                   {"LiberationSans-Regular.ttf", kLiberationSans},
                                   {"wqy-microhei.ttc", kWenQuanYi}}) {
        for (const auto &[name, target] : links)
            std::filesystem::create_symlink(target, m_folder / name);
        setenv(platform::kFontsDirEnv, m_folder.Path().c_str(), 1);
        CharTextureManager::instance().Release();
        FreeTypeGlyphInfo::instance().Release();
    }
    ~ScopedFontsFolder() {
        CharTextureManager::instance().Release();
        FreeTypeGlyphInfo::instance().Release();
        unsetenv(platform::kFontsDirEnv);
    }
    const TempFolder &Folder() const { return m_folder; }
    std::string PathOf(const std::string &name) const { return (m_folder / name).string(); }

private:
    TempFolder m_folder;
};

// Lets the font `fontId` (made from `request`) go and come back under
// the same id with the glyph of `c` in another cell: "W" of the first
// fallback font takes the cell `c` had. False when the atlas did otherwise.
inline bool MoveGlyphToAnotherCell(int32_t fontId, const FontRequest &request, wchar_t c) {
    CharTextureManager &atlas = CharTextureManager::instance();
    GlyphEntry before;
    if (!atlas.GetEntry(MakeGlyphKey(c, fontId), before))
        return false;
    atlas.ReleaseFontId(fontId);
    GlyphKeySet evicted;
    atlas.BeginFrame();
    atlas.RequestGlyph(MakeGlyphKey(L'W', atlas.GetFallbackFontId(0)), 1.0f);
    atlas.Refresh(evicted);
    if (atlas.GetFontId(request) != fontId)
        return false;
    atlas.BeginFrame();
    atlas.RequestGlyph(MakeGlyphKey(c, fontId), 1.0f);
    atlas.Refresh(evicted);
    GlyphEntry after;
    return atlas.GetEntry(MakeGlyphKey(c, fontId), after) && after.cell != before.cell;
}

} // namespace test

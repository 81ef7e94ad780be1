/*
 * Loads one FreeType face for a Windows face name and compiles its glyphs into OpenGL display
 * lists of one-bit bitmaps. The constructor picks a font file and opens it; a failure on the way
 * leaves the face null, which UseFontBitmaps checks before it touches GL. The library and face
 * stay open until the destructor, so lists can be built more than once from one object.
 */
#include "platform/font/BitmapFont.h"

#include <GL/gl.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <unistd.h>

#include <vector>

namespace platform {
namespace {

// Order is preference: the first readable file wins.
constexpr const char *kLatinFonts[] = {
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};
constexpr const char *kChineseFonts[] = {
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};

// The comparison is exact, case included: "simsun" gets a Latin font.
bool IsChineseFace(const std::wstring &face) {
    return face == L"\u5B8B\u4F53" || face == L"\u9ED1\u4F53" || face == L"SimSun" ||
           face == L"SimHei" || face == L"NSimSun";
}

} // namespace

struct BitmapFont::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

std::string BitmapFont::FontFileFor(const std::wstring &faceName) {
    auto firstReadable = [](const auto &candidates) -> std::string {
        for (const char *path : candidates)
            if (access(path, R_OK) == 0)
                return path;
        return {};
    };
    return IsChineseFace(faceName) ? firstReadable(kChineseFonts) : firstReadable(kLatinFonts);
}

BitmapFont::BitmapFont(const std::wstring &faceName, int pixelHeight)
    : m_impl(std::make_unique<Impl>()) {
    const std::string path = FontFileFor(faceName);
    if (path.empty() || FT_Init_FreeType(&m_impl->library) != 0)
        return;
    // The library stays open after a failed load and is released by the destructor.
    if (FT_New_Face(m_impl->library, path.c_str(), 0, &m_impl->face) != 0) {
        m_impl->face = nullptr;
        return;
    }
    // GDI heights are negative for character heights: take the magnitude.
    FT_Set_Pixel_Sizes(m_impl->face, 0,
                       static_cast<FT_UInt>(pixelHeight < 0 ? -pixelHeight : pixelHeight));
}

BitmapFont::~BitmapFont() {
    // The face goes first, because FT_Done_FreeType also destroys the faces of its library.
    if (m_impl->face)
        FT_Done_Face(m_impl->face);
    if (m_impl->library)
        FT_Done_FreeType(m_impl->library);
}

bool BitmapFont::IsValid() const {
    return m_impl->face != nullptr;
}

bool BitmapFont::UseFontBitmaps(uint32_t first, uint32_t count, uint32_t listBase) {
    if (!IsValid())
        return false;
    GLint previousAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    // The rows below are packed to whole bytes; with an alignment of 4, GL would expect padding
    // after a 2-byte row.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    bool ok = true;
    std::vector<GLubyte> rows;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t character = first + i;
        // GL has no display list 0: a font based at 0 leaves character 0 out.
        if (listBase + i == 0)
            continue;
        FT_Face face = m_impl->face;
        const bool loaded =
            FT_Load_Char(face, character, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) == 0;
        // The list is created even when the glyph failed to load; it is then empty, so calling it
        // draws nothing.
        glNewList(listBase + i, GL_COMPILE);
        if (loaded) {
            const FT_Bitmap &bitmap = face->glyph->bitmap;
            const int width = static_cast<int>(bitmap.width);
            const int height = static_cast<int>(bitmap.rows);
            // A 10-pixel row takes (10 + 7) / 8 = 2 bytes. The source pitch may be larger, so only
            // these bytes are copied.
            const int rowBytes = (width + 7) / 8;
            // glBitmap reads rows bottom-up; FreeType gives them top-down.
            rows.assign(static_cast<size_t>(rowBytes * height), 0);
            for (int y = 0; y < height; ++y) {
                const unsigned char *source =
                    bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
                std::copy(source, source + rowBytes,
                          rows.begin() + static_cast<ptrdiff_t>((height - 1 - y) * rowBytes));
            }
            // The origin is given from the bitmap's lower left corner: 12 rows with a top of 9
            // leave 3 below the baseline. The advance is in 1/64 pixel, so 640 moves 10 pixels. A
            // glyph without pixels, such as a space, still advances.
            glBitmap(width, height, static_cast<GLfloat>(-face->glyph->bitmap_left),
                     static_cast<GLfloat>(height - face->glyph->bitmap_top),
                     static_cast<GLfloat>(face->glyph->advance.x >> 6), 0.0f,
                     rows.empty() ? nullptr : rows.data());
        } else {
            ok = false;
        }
        glEndList();
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
    return ok;
}

} // namespace platform

#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

typedef struct FT_FaceRec_ *FT_Face;

// One FreeType face at a pixel size with a text colour and an optional
// outline, measuring wide strings and drawing them into a caller's RGBA
// buffer (rows top-down, 4 bytes a pixel). The process keeps a table of
// them by slot over a FreeType library of its own; the window loads its
// font into slot 0.
class FreetypeFont {
public:
    // Alignment flags of DrawText; the first set flag of each group wins,
    // none means left and top.
    enum Flags : int32_t {
        kOneLine = 1,
        kLeft = 2,
        kCentre = 4,
        kRight = 8,
        kTop = 0x10,
        kMiddle = 0x20,
        kBottom = 0x40,
    };

    explicit FreetypeFont(FT_Face face);
    virtual ~FreetypeFont();
    FreetypeFont(const FreetypeFont &) = delete;
    FreetypeFont &operator=(const FreetypeFont &) = delete;

    void SetSize(int32_t size);
    int32_t GetSize() const { return m_size; }
    void SetTextColor(int32_t red, int32_t green, int32_t blue);
    void SetOutlineColor(int32_t red, int32_t green, int32_t blue);
    void SetOutline(bool on, int32_t width);
    int32_t GetAscender() const;
    int32_t GetDescender() const;
    int32_t GetLineGap() const;
    int32_t GetKerning(wchar_t left, wchar_t right) const;
    void PushState();
    void PopState();

    // Width and height in pixels of the text, wrapped at wrapWidth (-1: no
    // wrapping).
    void MeasureText(const std::wstring &text, int32_t wrapWidth, int32_t &width,
                     int32_t &height) const;
    // 0, or -1 for an empty text.
    int32_t DrawText(uint8_t *buffer, int32_t width, int32_t height, const std::wstring &text,
                     int32_t flags);

private:
    // Pixels from one line to the next.
    int32_t LineStep() const;
    struct Colour {
        int32_t red, green, blue;
    };
    // What measuring needs of a glyph at the face's current size, taken
    // from one hinted outline load with the pen at the origin.
    struct GlyphMeasure {
        long advance = 0;               // 26.6
        long vertAdvance = 0;           // 26.6
        long boxLeft = 0, boxRight = 0; // 26.6, the outline's control box
        int32_t boxHeight = 0;          // whole pixels, grid-fitted
        bool empty = false;             // no outline points
    };
    void ApplySize() const;
    // Null when the glyph does not load as an outline: the caller then
    // measures it through FreeType as it stands.
    const GlyphMeasure *Measure(wchar_t c) const;
    void DrawGlyph(uint8_t *buffer, int32_t width, int32_t height, wchar_t c, int32_t x,
                   int32_t y, int32_t outlineRise, bool loaded, int32_t &advance,
                   int32_t &lineAdvance);

    FT_Face m_face;
    int32_t m_size = 0;
    Colour m_textColour{255, 255, 255};
    bool m_outline = false;
    Colour m_outlineColour{50, 50, 50};
    int32_t m_outlineWidth = 2;
    // Measured glyphs of the current size: a centred text otherwise loads
    // every glyph twice, once to measure and once to draw.
    mutable std::unordered_map<wchar_t, GlyphMeasure> m_measured;
    // The vertical advance of the glyph last loaded (or taken from the
    // measures): a line feed moves down by it.
    mutable long m_lastVertAdvance = 0;
    struct State {
        Colour textColour{255, 255, 255};
        bool outline = false;
        int32_t size = 0;
    } m_saved;
};

// The resolution later size settings use (96 x 96 at start).
void SetFontDPI(int32_t horizontal, int32_t vertical);
// Loads face 0 of the file at size pixels into the slot, replacing the font
// there; null (slot untouched) for a null path or a file that does not open.
FreetypeFont *LoadFreetypeFont(int32_t slot, int32_t size, const char *path);
// Null for an empty, negative or out-of-range slot.
FreetypeFont *GetFreetypeFont(int32_t slot);
// Number of slots of the table, empty ones included.
size_t FreetypeFontSlotCount();
// Deletes every font and lets the table's FreeType library go.
void ReleaseFreetypeFonts();

/*
 * Sorts a frame's icons and screen pieces into groups of draws whose order cannot show, then plays
 * the groups back from client arrays. Begin fixes the transform and a grid of 16-pixel cells;
 * AddIcon and AddScreenPiece find the cells an item touches, mark them with the current group
 * number and park the item in the pending lists. When a mark shows a conflict, Seal turns the
 * pending lists into steps and raises the group number. End must follow the last item and come
 * before Draw, since it seals the last group and sizes the icons' texture coordinates.
 */
#include "viewer/PoiIconBatch.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "viewer/RenderView.h"

using kmt::Vector3D;

namespace {

// Side of a cell of the overlap grid, pixels: an icon of size 1 covers two
// or three cells each way.
constexpr float kCellSide = 16.0f;
// Slack around projected boxes against rounding, pixels.
constexpr float kBoxMargin = 1.0f;

// Texture coordinates of an icon's corners in the order AddIcon writes
// them: first image row at the top.
constexpr float kCornerTexCoords[8] = {0, 0, 0, 1, 1, 1, 1, 0};

} // namespace

// Drops whatever the previous frame left and rebuilds the grid for the current viewport.
// m_texCoords is left alone on purpose: it repeats the same four corners for each icon, so what an
// earlier frame grew stays valid.
void PoiIconBatch::Begin(const RenderView &view) {
    const double *m = view.modelview;
    const double *p = view.projection;
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += p[k * 4 + row] * m[column * 4 + k];
            m_transform[column * 4 + row] = sum;
        }
    m_width = static_cast<float>(view.viewport[2]);
    m_height = static_cast<float>(view.viewport[3]);
    // Rounded up so that a partial last column still has cells: a width of 1000 gives 62.5, hence
    // 63 columns. The minimum of one keeps the clamp in CellRange valid for an empty viewport.
    m_columns = std::max(1, static_cast<int32_t>(std::ceil(m_width / kCellSide)));
    m_rows = std::max(1, static_cast<int32_t>(std::ceil(m_height / kCellSide)));
    m_cells.assign(static_cast<size_t>(m_columns) * static_cast<size_t>(m_rows), Cell{});
    // Fresh cells carry group 0, so counting from 1 makes them belong to no group.
    m_group = 1;
    // The remembered axes and their clip values are zeroed together: a zero axis does transform to
    // zero, so the pair is consistent before the first icon and nothing from the old transform
    // survives.
    m_clipAxesOf[0] = m_clipAxesOf[1] = Vector3D(0, 0, 0);
    for (int axis = 0; axis < 2; ++axis)
        for (double &value : m_clipAxes[axis])
            value = 0.0;
    m_pending.clear();
    m_pendingPositions.clear();
    m_pendingQuads.clear();
    m_pendingScreen.clear();
    m_pendingPieces.clear();
    m_positions.clear();
    m_screenPositions.clear();
    m_screenTexCoords.clear();
    m_steps.clear();
}

// Gives the inclusive range {first column, first row, last column, last row}. With the margin, a
// box from x = 30 to 50 becomes 29 to 51 and touches columns 1 to 3. The test is written as a
// negated conjunction so that a NaN coordinate fails it and the box is rejected.
bool PoiIconBatch::CellRange(const PixelBox &box, int32_t range[4]) const {
    if (!(box.right >= -kBoxMargin && box.left <= m_width + kBoxMargin &&
          box.bottom >= -kBoxMargin && box.top <= m_height + kBoxMargin))
        return false;
    // Clamped while still a float: a corner just in front of the eye can project to a huge
    // coordinate that would not fit the integer conversion. The clamp also maps a box that sticks
    // out of the view to the border cells.
    auto cell = [](float at, int32_t cells) {
        const float index = std::floor(at / kCellSide);
        return static_cast<int32_t>(std::clamp(index, 0.0f, static_cast<float>(cells - 1)));
    };
    range[0] = cell(box.left - kBoxMargin, m_columns);
    range[1] = cell(box.top - kBoxMargin, m_rows);
    range[2] = cell(box.right + kBoxMargin, m_columns);
    range[3] = cell(box.bottom + kBoxMargin, m_rows);
    return true;
}

// Projects the square, drops it if it cannot be seen, seals the group if a cell is held by another
// key, then marks the cells and parks the corners. Sealing has to come before the marking, because
// the marks must carry the new group's number.
void PoiIconBatch::AddIcon(uint32_t texture, const Vector3D &anchor, const Vector3D &right,
                           const Vector3D &up, double h, bool secondPassOnly) {
    const Vector3D corners[4] = {anchor - right * h + up * (2 * h), anchor - right * h,
                                 anchor + right * h, anchor + right * h + up * (2 * h)};
    // The screen box from the four corners in clip space; a square crossing
    // the eye's plane is taken to cover the whole view. The corners' clip
    // coordinates come from the anchor's and the axes' (the transform is
    // linear), the axes' kept while they stay the same.
    const double *t = m_transform;
    if (!(right == m_clipAxesOf[0] && up == m_clipAxesOf[1])) {
        m_clipAxesOf[0] = right;
        m_clipAxesOf[1] = up;
        for (int axis = 0; axis < 2; ++axis) {
            const Vector3D &v = m_clipAxesOf[axis];
            // Rows 0, 1 and 3 of the transform yield x, y and w; w is stored at index 2, and z is
            // skipped because no depth test is made here.
            for (int row : {0, 1, 3})
                m_clipAxes[axis][row == 3 ? 2 : row] =
                    t[row] * v.x + t[4 + row] * v.y + t[8 + row] * v.z;
        }
    }
    double anchorClip[3];
    for (int row : {0, 1, 3})
        anchorClip[row == 3 ? 2 : row] =
            t[row] * anchor.x + t[4 + row] * anchor.y + t[8 + row] * anchor.z + t[12 + row];
    // Corner offsets along right and up, in half sizes, in the order of
    // `corners`.
    static constexpr double kCornerSteps[4][2] = {{-1, 2}, {-1, 0}, {1, 0}, {1, 2}};
    // One bit per side plane. A bit survives the AND below just when the four corners are beyond
    // that same side; corners beyond different sides cancel out, as the square may still cross the
    // view between them.
    uint32_t outsideAll = 0xF;
    bool behind = false;
    // Starts inverted, so the first projected corner pulls the edges in.
    PixelBox box{m_width, m_height, 0.0f, 0.0f};
    for (const auto &step : kCornerSteps) {
        const double a = step[0] * h, b = step[1] * h;
        const double x = anchorClip[0] + a * m_clipAxes[0][0] + b * m_clipAxes[1][0];
        const double y = anchorClip[1] + a * m_clipAxes[0][1] + b * m_clipAxes[1][1];
        const double w = anchorClip[2] + a * m_clipAxes[0][2] + b * m_clipAxes[1][2];
        // The side planes only: depth clamping may keep what the near and
        // far planes would cut.
        const uint32_t outside = (x < -w ? 1u : 0u) | (x > w ? 2u : 0u) | (y < -w ? 4u : 0u) |
                                 (y > w ? 8u : 0u);
        outsideAll &= outside;
        // Dividing by a w of zero or less would give a meaningless position. The side test above
        // is made in clip space before the division, so this corner has already been counted
        // there.
        if (!(w > 0.0)) {
            behind = true;
            continue;
        }
        // Maps -1..1 to pixels: x / w = -1 gives 0 and 1 gives the full width. For y the sign is
        // turned, so that y / w = 1 lands on row 0 at the top.
        const float sx = static_cast<float>((x / w + 1.0) * 0.5 * m_width);
        const float sy = static_cast<float>((1.0 - y / w) * 0.5 * m_height);
        box.left = std::min(box.left, sx);
        box.right = std::max(box.right, sx);
        box.top = std::min(box.top, sy);
        box.bottom = std::max(box.bottom, sy);
    }
    // Wholly beyond one side of the view: no pixel to draw.
    if (outsideAll != 0)
        return;
    if (behind)
        box = {0.0f, 0.0f, m_width, m_height};
    int32_t range[4];
    if (!CellRange(box, range))
        return;

    // Icons with the same key may overlap freely: they end up in one draw, which keeps their
    // order. Sharing a cell without sharing a pixel also counts as a conflict, which costs extra
    // draws but leaves the picture unchanged.
    const uint32_t key = Key(texture, secondPassOnly);
    bool overlapsOther = false;
    for (int32_t row = range[1]; row <= range[3] && !overlapsOther; ++row)
        for (int32_t column = range[0]; column <= range[2]; ++column) {
            const Cell &cell = m_cells[static_cast<size_t>(row) * m_columns + column];
            if (cell.group == m_group && cell.key != key) {
                overlapsOther = true;
                break;
            }
        }
    if (overlapsOther)
        Seal();
    // Overwriting loses nothing: after the check above, a cell marked by the current group can
    // hold no key but this one.
    for (int32_t row = range[1]; row <= range[3]; ++row)
        for (int32_t column = range[0]; column <= range[2]; ++column)
            m_cells[static_cast<size_t>(row) * m_columns + column] = {m_group, key};

    // The offset is taken before the corners are appended, so it points at the first of the icon's
    // 12 floats.
    m_pending.push_back({key, m_pendingPositions.size()});
    for (const Vector3D &c : corners) {
        m_pendingPositions.push_back(static_cast<float>(c.x));
        m_pendingPositions.push_back(static_cast<float>(c.y));
        m_pendingPositions.push_back(static_cast<float>(c.z));
    }
}

// Stricter than AddIcon: a mark of the current group, even one from another piece, seals it.
// Within a group the quads come before the callers' drawings, so two overlapping pieces would
// otherwise put the later quad beneath the earlier piece's text. With no quads given, the piece
// still gets its own step.
bool PoiIconBatch::AddScreenPiece(const PixelBox &box, size_t piece, const ScreenQuad *quads,
                                  size_t quadCount) {
    int32_t range[4];
    if (!CellRange(box, range))
        return false;
    bool overlapsGroup = false;
    for (int32_t row = range[1]; row <= range[3] && !overlapsGroup; ++row)
        for (int32_t column = range[0]; column <= range[2]; ++column)
            if (m_cells[static_cast<size_t>(row) * m_columns + column].group == m_group) {
                overlapsGroup = true;
                break;
            }
    // What the piece covers is drawn first; the rest of the group may be
    // drawn with it.
    if (overlapsGroup)
        Seal();
    for (int32_t row = range[1]; row <= range[3]; ++row)
        for (int32_t column = range[0]; column <= range[2]; ++column)
            m_cells[static_cast<size_t>(row) * m_columns + column] = {m_group, kPieceKey};
    for (size_t i = 0; i < quadCount; ++i) {
        const ScreenQuad &q = quads[i];
        m_pendingQuads.push_back({q.texture, m_pendingScreen.size()});
        // Corners in the order (x0, y0), (x0, y1), (x1, y1), (x1, y0).
        const float corners[16] = {q.x0, q.y0, q.x0, q.y1, q.x1, q.y1, q.x1, q.y0,
                                   q.s0, q.t0, q.s0, q.t1, q.s1, q.t1, q.s1, q.t0};
        // 16 floats per quad, positions in the first eight and texture coordinates in the last
        // eight; Seal splits them at that offset.
        m_pendingScreen.insert(m_pendingScreen.end(), std::begin(corners), std::end(corners));
    }
    m_pendingPieces.push_back(piece);
    return true;
}

// Turns the pending items into steps: one per icon key, then one per quad texture, then one per
// piece. Keys are taken in order of first appearance and items of a key keep their order. Pending
// keys 10, 11, 10 become a step of 8 vertices for key 10 and one of 4 for key 11. With nothing
// pending the group number stays, as no cell carries it yet.
void PoiIconBatch::Seal() {
    if (m_pending.empty() && m_pendingPieces.empty())
        return;
    m_groupKeys.clear();
    for (const PendingIcon &icon : m_pending)
        if (std::find(m_groupKeys.begin(), m_groupKeys.end(), icon.key) == m_groupKeys.end())
            m_groupKeys.push_back(icon.key);
    for (uint32_t key : m_groupKeys) {
        Step step;
        // Undoes Key: texture 5 for the second pass has key 11, and 11 / 2 = 5 with the low bit
        // set.
        step.texture = key / 2;
        step.secondPassOnly = (key & 1u) != 0;
        step.first = m_positions.size() / 3;
        for (const PendingIcon &icon : m_pending)
            if (icon.key == key)
                m_positions.insert(m_positions.end(), m_pendingPositions.begin() + icon.at,
                                   m_pendingPositions.begin() + icon.at + 12);
        step.count = m_positions.size() / 3 - step.first;
        m_steps.push_back(step);
    }
    // The list is reused for plain texture names, without the pass bit, since quads belong to the
    // second pass anyway.
    m_groupKeys.clear();
    for (const PendingQuad &quad : m_pendingQuads)
        if (std::find(m_groupKeys.begin(), m_groupKeys.end(), quad.texture) == m_groupKeys.end())
            m_groupKeys.push_back(quad.texture);
    for (uint32_t texture : m_groupKeys) {
        Step step;
        step.kind = StepKind::ScreenQuads;
        step.texture = texture;
        step.first = m_screenPositions.size() / 2;
        for (const PendingQuad &quad : m_pendingQuads)
            if (quad.texture == texture) {
                const auto at = m_pendingScreen.begin() + static_cast<std::ptrdiff_t>(quad.at);
                m_screenPositions.insert(m_screenPositions.end(), at, at + 8);
                m_screenTexCoords.insert(m_screenTexCoords.end(), at + 8, at + 16);
            }
        step.count = m_screenPositions.size() / 2 - step.first;
        m_steps.push_back(step);
    }
    for (size_t piece : m_pendingPieces) {
        Step step;
        step.kind = StepKind::Piece;
        step.first = piece;
        m_steps.push_back(step);
    }
    m_pending.clear();
    m_pendingPositions.clear();
    m_pendingQuads.clear();
    m_pendingScreen.clear();
    m_pendingPieces.clear();
    // A new group: every cell mark of the old one lapses at once.
    if (++m_group == 0) {
        // When the counter wraps to 0 it would match untouched cells, and marks from long ago
        // could match again as it climbs, so the grid is wiped and counting restarts at 1.
        std::fill(m_cells.begin(), m_cells.end(), Cell{});
        m_group = 1;
    }
}

// Seals what is left and grows the shared texture coordinates to cover the icon vertices, four
// vertices at a time. A step's first vertex is a multiple of four, so its slice starts at a first
// corner.
void PoiIconBatch::End() {
    Seal();
    const size_t vertices = m_positions.size() / 3;
    while (m_texCoords.size() < vertices * 2)
        m_texCoords.insert(m_texCoords.end(), std::begin(kCornerTexCoords),
                           std::end(kCornerTexCoords));
}

// Includes the steps that the first pass skips.
size_t PoiIconBatch::IconDrawCount() const {
    return static_cast<size_t>(std::count_if(m_steps.begin(), m_steps.end(),
                                             [](const Step &s) { return s.kind == StepKind::Icons; }));
}

size_t PoiIconBatch::ScreenQuadDrawCount() const {
    return static_cast<size_t>(std::count_if(m_steps.begin(), m_steps.end(), [](const Step &s) {
        return s.kind == StepKind::ScreenQuads;
    }));
}

namespace {

// The view's pixel frame (y down) on pushed matrices, set up on first use
// and left when the icons' frame is wanted again.
class PixelFrameSwitch {
public:
    PixelFrameSwitch(float width, float height) : m_width(width), m_height(height) {}
    // Pops the matrices when Draw's block ends inside the pixel frame; copying is disabled because
    // a second pop would unbalance the GL stacks.
    ~PixelFrameSwitch() { Leave(); }
    PixelFrameSwitch(const PixelFrameSwitch &) = delete;
    PixelFrameSwitch &operator=(const PixelFrameSwitch &) = delete;

    void Enter() {
        if (m_entered)
            return;
        m_entered = true;
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        // Bottom is the height and top is 0, which makes y run downwards as in PixelBox.
        glOrtho(0.0, m_width, m_height, 0.0, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
    }
    void Leave() {
        if (!m_entered)
            return;
        m_entered = false;
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }

private:
    double m_width, m_height;
    bool m_entered = false;
};

} // namespace

// Replays the steps in order. The first pass takes just the icons that are not second-pass ones,
// so it uses neither `quadColor` nor `drawPiece`. `drawPiece` must leave the enabled client arrays
// and the zero buffer binding as it finds them, because they are set once before the loop.
void PoiIconBatch::Draw(bool firstPass, const float quadColor[4],
                        const std::function<void(size_t)> &drawPiece) const {
    if (m_steps.empty())
        return;
    GLfloat iconColor[4];
    glGetFloatv(GL_CURRENT_COLOR, iconColor);
    GLint arrayBuffer = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    // With a buffer bound, the pointers given below would be read as offsets into it instead of
    // addresses in memory.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glClientActiveTexture(GL_TEXTURE0);
    // An enabled colour array would override the current colour set for the icons and quads.
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    {
        PixelFrameSwitch pixelFrame(m_width, m_height);
        // The caller's matrices and colour count as the icon state, so a list that begins with
        // icons needs no switch.
        StepKind last = StepKind::Icons;
        for (const Step &step : m_steps) {
            if (firstPass && (step.kind != StepKind::Icons || step.secondPassOnly))
                continue;
            // State changes between kinds of steps only.
            if (step.kind != last) {
                if (last == StepKind::Piece)
                    glEnable(GL_TEXTURE_2D);
                if (step.kind == StepKind::Icons) {
                    pixelFrame.Leave();
                    glColor4fv(iconColor);
                } else {
                    // Does nothing when going between quads and pieces, which share the frame.
                    pixelFrame.Enter();
                    if (step.kind == StepKind::ScreenQuads)
                        glColor4fv(quadColor);
                    else
                        glDisable(GL_TEXTURE_2D);
                }
                last = step.kind;
            }
            if (step.kind == StepKind::Piece) {
                drawPiece(step.first);
                continue;
            }
            glBindTexture(GL_TEXTURE_2D, step.texture);
            // Each draw's arrays start at its first vertex: the driver copies
            // client arrays from their start up to the last vertex drawn.
            if (step.kind == StepKind::Icons) {
                glVertexPointer(3, GL_FLOAT, 0, m_positions.data() + step.first * 3);
                glTexCoordPointer(2, GL_FLOAT, 0, m_texCoords.data() + step.first * 2);
            } else {
                glVertexPointer(2, GL_FLOAT, 0, m_screenPositions.data() + step.first * 2);
                glTexCoordPointer(2, GL_FLOAT, 0, m_screenTexCoords.data() + step.first * 2);
            }
            glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(step.count));
        }
        // The loop may end on a piece or on quads, so texturing and the icon colour are put back
        // here; the matrices follow when pixelFrame goes out of scope.
        if (last == StepKind::Piece)
            glEnable(GL_TEXTURE_2D);
        if (last != StepKind::Icons)
            glColor4fv(iconColor);
    }
    glPopClientAttrib();
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer));
}

#include "labels/TextRender.h"

#include <GL/glew.h>

#include <algorithm>

#include "labels/CharTextureManager.h"
#include "render/GLSLProgram.h"

namespace {

const char *const kTextVertexShader = "void main(void)\n"
                                      "{\n"
                                      "\tgl_FrontColor = gl_Color;\n"
                                      "\tgl_FrontSecondaryColor = gl_SecondaryColor;\n"
                                      "\tgl_TexCoord[0] = gl_MultiTexCoord0;\n"
                                      "\tgl_Position = ftransform();\n"
                                      "}\n";
// White texels (a glyph's fill) show the primary colour, black ones (its
// outline) the secondary colour; alpha is the coverage times the primary's.
const char *const kTextFragmentShader =
    "uniform sampler2D Tex;\n"
    "void main(void)\n"
    "{\n"
    "\tvec4 texColor = texture2D(Tex, gl_TexCoord[0].st);"
    "\tgl_FragColor.rgb = mix(gl_SecondaryColor.rgb, gl_Color.rgb, texColor.rgb);\n"
    "\tgl_FragColor.a = texColor.a * gl_Color.a;\n"
    "}\n";

// Depth-tested texts are pulled far towards the eye so that they win over
// the surface they stand on.
constexpr GLfloat kPolygonOffsetFactor = -100.0f;
constexpr GLfloat kPolygonOffsetUnits = -10000.0f;

// Whether every secondary colour of the batch is black.
bool AllRimsBlack(const TextVertexArrays &batch) {
    return std::all_of(batch.secondaryColours.begin(), batch.secondaryColours.end(),
                       [](uint8_t c) { return c == 0; });
}

// Fixed-function texturing samples the atlas as the text shader does:
// coordinates as given, from the 2D texture of unit 0 alone. What a pass
// before left enabled or loaded would otherwise apply (the attributes and
// the texture matrix of unit 0 are pushed by the caller and here).
void TextureAsTheShaderDoes() {
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    for (GLenum coordinate : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R,
                              GL_TEXTURE_GEN_Q})
        glDisable(coordinate);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glDisable(GL_TEXTURE_3D);
    GLint units = 1;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    for (GLint unit = 1; unit < units; ++unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        for (GLenum target : {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP,
                              GL_TEXTURE_RECTANGLE})
            glDisable(target);
    }
    glActiveTexture(GL_TEXTURE0);
}

} // namespace

TextRender::TextRender() = default;

TextRender::~TextRender() {
    ReleaseAll();
}

void TextRender::ReleaseAll() {
    Lock();
    LockerGuard guard(this);
    for (TextList *texts : {&m_sceneTexts, &m_overlayTexts})
        for (const RefPtr<TextBase> &text : texts->set)
            text->ResetFrameState();
    ForgetTexts();
    // Windows delete the program on their render thread (ReleaseGL) while
    // their context lives; what is left here belongs to the caller's context.
    m_program.reset();
}

void TextRender::ReleaseGL() {
    Lock();
    LockerGuard guard(this);
    m_program.reset();
}

bool TextRender::BeginFrame(const TextViewRecord &view) {
    Lock();
    LockerGuard guard(this);
    CharTextureManager::instance().BeginFrame();
    m_frames.fetch_add(1, std::memory_order_relaxed);
    m_view = view;
    m_admitted = 0;
    return true;
}

bool TextRender::Admit(TextList &texts, TextBase *text) {
    Lock();
    LockerGuard guard(this);
    if (!text || m_admitted >= kAdmissionCap)
        return false;
    if (texts.set.find(text) != texts.set.end())
        return true;
    texts.set.insert(RefPtr<TextBase>(text));
    texts.stale = true;
    ++m_admitted;
    return true;
}

bool TextRender::AddSceneText(TextBase *text) {
    return Admit(m_sceneTexts, text);
}

bool TextRender::AddOverlayText(TextBase *text) {
    return Admit(m_overlayTexts, text);
}

void TextRender::TextList::Clear() {
    set.clear();
    order.clear();
    stale = false;
}

void TextRender::TextList::DropUnkept() {
    if (stale) {
        for (auto it = set.begin(); it != set.end();)
            it = (*it)->HasFrameFlag(kTextKept) ? std::next(it) : set.erase(it);
    } else {
        // The set holds the texts; each is looked at before any is dropped.
        for (TextBase *text : order)
            if (!text->HasFrameFlag(kTextKept)) {
                set.erase(set.find(text));
                stale = true;
            }
    }
    if (!stale)
        return;
    order.clear();
    for (const RefPtr<TextBase> &text : set)
        order.push_back(text.get());
    stale = false;
}

void TextRender::Render(double frameTimeMs) {
    Lock();
    LockerGuard guard(this);
    m_sceneDrawList.clear();
    m_overlayDrawList.clear();
    m_sceneTexts.DropUnkept();
    m_overlayTexts.DropUnkept();

    CharTextureManager &atlas = CharTextureManager::instance();
    // Every text is updated before any asks for its glyphs: a text's update
    // may bring in what its request reads.
    for (TextList *texts : {&m_sceneTexts, &m_overlayTexts})
        for (TextBase *text : texts->order)
            text->Update(m_view);
    for (TextList *texts : {&m_sceneTexts, &m_overlayTexts})
        for (TextBase *text : texts->order)
            if (text->HasFrameFlag(kTextDrawable))
                text->RequestGlyphs();
    GlyphKeySet evicted;
    atlas.Refresh(evicted);
    for (TextList *texts : {&m_sceneTexts, &m_overlayTexts}) {
        std::vector<DrawEntry> &drawList = texts == &m_sceneTexts ? m_sceneDrawList
                                                                  : m_overlayDrawList;
        for (TextBase *text : texts->order) {
            if (!evicted.empty())
                text->OnGlyphsEvicted(evicted);
            if (text->HasFrameFlag(kTextDrawable)) {
                text->Prepare(m_view);
                drawList.push_back({text->GetSortDepth(), text});
            }
        }
    }
    // Farthest first; equal depths in no particular order.
    auto farthestFirst = [](const DrawEntry &a, const DrawEntry &b) { return a.depth > b.depth; };
    std::sort(m_sceneDrawList.begin(), m_sceneDrawList.end(), farthestFirst);
    std::sort(m_overlayDrawList.begin(), m_overlayDrawList.end(), farthestFirst);

    BuildBatches();
    for (const DrawEntry &entry : m_sceneDrawList)
        entry.text->Draw(frameTimeMs);
    if (!m_overlayDrawList.empty())
        DrawOverlayTexts(frameTimeMs);
    DrawBatches(m_view.textOrigin + m_view.renderOffset);
}

void TextRender::BuildBatches() {
    // Revisions are read before the quads: a change made in between shows
    // as a new revision in the next frame.
    m_batchSources.clear();
    bool untracked = false;
    // The appearance is read first: a change between the two reads leaves
    // an appearance older than the text's, which rebuilds next frame.
    for (const DrawEntry &entry : m_sceneDrawList) {
        const uint64_t appearance = entry.text->GetAppearanceRevision();
        const uint64_t revision = entry.text->GetGeometryRevision();
        untracked = untracked || revision == 0 || appearance == 0;
        m_batchSources.push_back(
            {entry.text, appearance, revision, entry.text->HasFrameFlag(kTextOnTop)});
    }
    if (m_builtSourcesKnown && m_batchSources == m_builtSources)
        return;
    if (m_builtSourcesKnown && !untracked && CopyMovedPositions()) {
        m_builtSources.swap(m_batchSources);
        return;
    }
    m_depthTested.Clear();
    m_onTop.Clear();
    m_builtSpans.clear();
    for (const BatchSource &source : m_batchSources) {
        TextVertexArrays &batch = source.onTop ? m_onTop : m_depthTested;
        const size_t first = batch.VertexCount();
        source.text->AppendGeometry(batch);
        m_builtSpans.push_back({first, batch.VertexCount() - first});
    }
    m_depthTestedRimsBlack = AllRimsBlack(m_depthTested);
    m_onTopRimsBlack = AllRimsBlack(m_onTop);
    m_builtSources.swap(m_batchSources);
    // Batches that hold untracked quads are built again next frame, even
    // from an empty list: a frame whose texts have all gone must not find
    // them matching and draw the quads of texts no longer shown.
    m_builtSourcesKnown = !untracked;
}

// Where the same texts in the same order changed only their positions since
// the batches were built (the camera moved), each writes its positions over
// its old ones; false where anything else changed, the batches to be built
// again (what was written by then is overwritten).
bool TextRender::CopyMovedPositions() {
    if (m_batchSources.size() != m_builtSources.size() ||
        m_builtSpans.size() != m_builtSources.size())
        return false;
    for (size_t i = 0; i < m_batchSources.size(); ++i) {
        const BatchSource &now = m_batchSources[i], &built = m_builtSources[i];
        if (now.text != built.text || now.onTop != built.onTop ||
            now.appearance != built.appearance)
            return false;
    }
    for (size_t i = 0; i < m_batchSources.size(); ++i) {
        const BatchSource &now = m_batchSources[i];
        if (now.revision == m_builtSources[i].revision)
            continue;
        TextVertexArrays &batch = now.onTop ? m_onTop : m_depthTested;
        if (!now.text->CopyPositions(batch.positions, m_builtSpans[i].firstVertex,
                                     m_builtSpans[i].vertexCount))
            return false;
    }
    return true;
}

void TextRender::DrawOverlayTexts(double frameTimeMs) {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // The texts were placed in the pixels of the pass's viewport: after the
    // views of a split window the GL viewport may be the last view's.
    if (m_view.viewport[2] > 0 && m_view.viewport[3] > 0)
        glViewport(m_view.viewport[0], m_view.viewport[1], m_view.viewport[2],
                   m_view.viewport[3]);
    GLint viewport[4] = {0, 0, 1, 1};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Overlay texts draw with fixed-function texturing; a program left bound
    // by a pass before (the attribute stack does not keep it) would replace it.
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glUseProgram(0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, viewport[2], 0, viewport[3], 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The glyphs of consecutive texts share draws; a text's background or
    // frame in between flushes them, keeping the farthest-first order.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    GLint arrayBuffer = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_overlayBatch.SetAtlas(CharTextureManager::instance().GetAtlasTexture());
    for (const DrawEntry &entry : m_overlayDrawList)
        entry.text->DrawInOverlay(m_overlayBatch, frameTimeMs);
    m_overlayBatch.Flush();
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(arrayBuffer));
    glPopClientAttrib();
    glUseProgram(GLuint(program));
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

void TextRender::DrawBatch(const TextVertexArrays &batch, uint32_t atlas, bool shaded) {
    if (shaded) {
        m_program->begin();
        m_program->setUniform("Tex", 0);
    }
    glBindTexture(GL_TEXTURE_2D, atlas);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, batch.colours.data());
    if (shaded) {
        glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
        glSecondaryColorPointer(3, GL_UNSIGNED_BYTE, 0, batch.secondaryColours.data());
    } else {
        glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
    }
    glTexCoordPointer(2, GL_FLOAT, 0, batch.texCoords.data());
    glVertexPointer(3, GL_FLOAT, 0, batch.positions.data());
    glDrawArrays(GL_QUADS, 0, GLsizei(batch.VertexCount()));
    if (shaded)
        m_program->end();
}

void TextRender::DrawBatches(const kmt::Vector3D &translation) {
    if (m_depthTested.Empty() && m_onTop.Empty())
        return;
    if (!m_program) {
        m_program = std::make_unique<GLSLProgram>();
        m_program->load(kTextVertexShader, kTextFragmentShader, false);
    }
    // Without GLSL, or a program that did not link, fixed-function
    // modulation draws the same quads (fill in the text's colour).
    const bool linked = m_program->getProgramObject() != 0 && m_program->isLinked();
    // Where every rim of a batch is black the shader's mix is the primary
    // colour times the texel, which is what fixed-function modulation gives,
    // pixel for pixel; llvmpipe then neither fetches nor passes on the
    // secondary colours, a fifth of its vertex work.
    const bool shadeDepthTested = linked && !m_depthTestedRimsBlack;
    const bool shadeOnTop = linked && !m_onTopRimsBlack;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    GLint arrayBuffer = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glDisable(GL_CULL_FACE);
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_COLOR_SUM);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTranslated(translation.x, translation.y, translation.z);
    TextureAsTheShaderDoes();

    const uint32_t atlas = CharTextureManager::instance().GetAtlasTexture();
    if (!m_depthTested.Empty()) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(kPolygonOffsetFactor, kPolygonOffsetUnits);
        DrawBatch(m_depthTested, atlas, shadeDepthTested);
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    if (!m_onTop.Empty()) {
        glDisable(GL_DEPTH_TEST);
        DrawBatch(m_onTop, atlas, shadeOnTop);
    }

    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(arrayBuffer));
    glPopClientAttrib();
    glPopAttrib();
}

void TextRender::Reset() {
    Lock();
    LockerGuard guard(this);
    ForgetTexts();
    m_admitted = 0;
}

void TextRender::Clear() {
    Lock();
    LockerGuard guard(this);
    ForgetTexts();
}

// The batches go with the texts: a frame without texts finds the empty
// list it last built from and would draw them again.
void TextRender::ForgetTexts() {
    m_sceneTexts.Clear();
    m_overlayTexts.Clear();
    m_sceneDrawList.clear();
    m_overlayDrawList.clear();
    m_builtSources.clear();
    m_builtSpans.clear();
    m_builtSourcesKnown = true;
    m_depthTested.Clear();
    m_onTop.Clear();
    m_depthTestedRimsBlack = m_onTopRimsBlack = true;
}

size_t TextRender::SceneTextCount() {
    Lock();
    LockerGuard guard(this);
    return m_sceneTexts.set.size();
}

size_t TextRender::BatchVertexCount() {
    Lock();
    LockerGuard guard(this);
    return m_depthTested.VertexCount() + m_onTop.VertexCount();
}

size_t TextRender::OverlayTextCount() {
    Lock();
    LockerGuard guard(this);
    return m_overlayTexts.set.size();
}

bool GetPerspectiveFrustum(const double m[16], double &left, double &right, double &bottom,
                           double &top, double &zNear, double &zFar) {
    if (m[3] != 0.0 || m[7] != 0.0 || m[15] != 0.0 || m[11] != -1.0)
        return false;
    zNear = m[14] / (m[10] - 1.0);
    zFar = m[14] / (m[10] + 1.0);
    left = zNear * (m[8] - 1.0) / m[0];
    right = zNear * (m[8] + 1.0) / m[0];
    bottom = zNear * (m[9] - 1.0) / m[5];
    top = zNear * (m[9] + 1.0) / m[5];
    return true;
}

// The scene's OpenGL set-up: the process-wide capability probe of the
// first window, then this window's environment objects and effects.
#include "viewer/CScene.h"

#include <GL/glew.h>

#include <algorithm>

#include "core/FrameValues.h"
#include "core/LogFile.h"
#include "platform/gl/GLProcAddress.h"
#include "render/Atmosphere.h"
#include "render/CompressedTextureFunctions.h"
#include "render/DefaultEffectTable.h"
#include "render/DynamicWater.h"
#include "render/GLCapabilities.h"
#include "render/GLStar.h"
#include "render/SphereMesh.h"
#include "render/Weather.h"
#include "viewer/CGLWindow.h"

namespace {

// One name here that fails to resolve keeps caps.vertexBufferObjects false, even where the
// extension string lists the feature.
constexpr const char *kBufferEntryPoints[] = {
    "glBindBufferARB",  "glDeleteBuffersARB",        "glGenBuffersARB",        "glIsBufferARB",
    "glBufferDataARB",  "glBufferSubDataARB",        "glGetBufferSubDataARB",  "glMapBufferARB",
    "glUnmapBufferARB", "glGetBufferParameterivARB", "glGetBufferPointervARB",
};

constexpr const char *kFrameBufferEntryPoints[] = {
    "glIsRenderbufferEXT",          "glBindRenderbufferEXT",
    "glDeleteRenderbuffersEXT",     "glGenRenderbuffersEXT",
    "glRenderbufferStorageEXT",     "glGetRenderbufferParameterivEXT",
    "glIsFramebufferEXT",           "glBindFramebufferEXT",
    "glDeleteFramebuffersEXT",      "glGenFramebuffersEXT",
    "glCheckFramebufferStatusEXT",  "glFramebufferTexture1DEXT",
    "glFramebufferTexture2DEXT",    "glFramebufferTexture3DEXT",
    "glFramebufferRenderbufferEXT", "glGetFramebufferAttachmentParameterivEXT",
    "glGenerateMipmapEXT",
};

constexpr const char *kOcclusionQueryEntryPoints[] = {
    "glGenQueriesARB", "glDeleteQueriesARB", "glIsQueryARB",          "glBeginQueryARB",
    "glEndQueryARB",   "glGetQueryivARB",    "glGetQueryObjectivARB", "glGetQueryObjectuivARB",
};

// The multi-texture entry points under their core name, else the ARB one.
constexpr const char *kMultiTextureEntryPoints[][2] = {
    {"glMultiTexCoord2f", "glMultiTexCoord2fARB"},
    {"glActiveTexture", "glActiveTextureARB"},
    {"glClientActiveTexture", "glClientActiveTextureARB"},
};

// The array length is deduced from the argument, so a table can grow without a count to maintain.
// The search stops at the first null address, and addresses are only tested here, not stored.
template <size_t N> bool AllEntryPointsLoad(const char *const (&names)[N]) {
    return std::all_of(std::begin(names), std::end(names),
                       [](const char *name) { return platform::gl::GetGLProcAddress(name); });
}

// Sky sphere: the globe's radius, six subdivisions, the coarse copy at three.
constexpr float kSkySphereRadius = 6378137.0f;
constexpr int kSkySphereDepth = 6;
constexpr int kSkySphereCoarseLevel = 3;
constexpr float kStarRadius = 2000.0f;
constexpr int kStarCount = 10000;
constexpr int kAtmosphereTargetSize = 1024;
// Water needs the shading of OpenGL 2.0 and later.
constexpr double kWaterLevel = 1.4;
constexpr double kBufferObjectLevel = 0.7;

} // namespace

// Needs a current context, because it also queries GL directly. When it returns false it has
// changed nothing in the record. A missing extension is logged and does not fail the probe.
bool CScene::ProbeGLCapabilities(const char *version, const char *extensions,
                                 const char *renderer) {
    GLCapabilities &caps = GetGLCapabilities();
    // glGetString may return null, and null must not reach a %s format.
    g_reportLog.InfoA("%s", version ? version : "");
    double level = GLLevelFromVersion(version);
    if (level < kMinimumGLLevel) {
        g_reportLog.Error(L"Low opengl version.");
        return false;
    }
    level = std::min(level, 3.0);
    // The cap comes first: a level of 4.6 counts as 3.0 and triples the distance, while 1.5 gives
    // one and a half times the start value. The product overwrites its own factor, so a second run
    // would scale it again; this is why InitGLCapabilities asks IsProbed before it calls.
    caps.farDistance = caps.farDistance * level;

    // Each missing extension is logged with its name.
    const auto check = [extensions](const char *name) {
        if (ExtensionListed(extensions, name))
            return true;
        g_reportLog.Error(L"OpenGL extension is not support:");
        g_reportLog.ErrorA("%s", name);
        return false;
    };
    if (!check("GL_SGIS_generate_mipmap"))
        caps.dxt = false;
    check("GL_ARB_multitexture");
    check("GL_EXT_texture_env_combine");
    // The check goes first so that a missing extension is logged whatever the level is.
    caps.vertexBufferObjects = check("GL_ARB_vertex_buffer_object") && level > kBufferObjectLevel &&
                               AllEntryPointsLoad(kBufferEntryPoints);
    // Starts at 1 because glGetIntegerv leaves the variable unwritten when it rejects the enum.
    // The clamp then bounds the count: a driver reporting 32 units is stored as 8.
    GLint units = 1;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    caps.textureUnits = std::clamp<GLint>(units, 1, 8);
    // No display-adapter enumeration here: the compressed formats are
    // judged by the extension alone.
    if (check("GL_EXT_texture_compression_s3tc"))
        g_reportLog.Info(L"support dds compression.");
    if (!LoadCompressedTextureFunctions())
        caps.dxt = false;
    // Provisional: InitGLCapabilities withdraws it if an entry point fails to load.
    caps.frameBufferObjects = check("GL_EXT_framebuffer_object");
    if (check("GL_EXT_texture_filter_anisotropic")) {
        if (AnisotropyStallsRenderer(renderer)) {
            g_reportLog.InfoA("anisotropic filtering off on %s.", renderer);
        } else {
            caps.anisotropicFiltering = true;
            GLfloat maximum = 1.0f;
            glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maximum);
            caps.maxAnisotropy = maximum;
        }
    }
    caps.nonPowerOfTwo = check("GL_ARB_texture_non_power_of_two");
    // This is the capped level, so later comparisons such as the water test never see more than
    // 3.0.
    caps.level = level;
    return true;
}

// Expects this window's context to be current. The probe is skipped once the record is filled, but
// the environment objects are built on every call. False means that the version was too low or the
// weather failed to initialise; a scene without water still carries on.
bool CScene::InitGLCapabilities() {
    GLCapabilities &caps = GetGLCapabilities();
    if (!caps.IsProbed() &&
        !ProbeGLCapabilities(reinterpret_cast<const char *>(glGetString(GL_VERSION)),
                             reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS)),
                             reinterpret_cast<const char *>(glGetString(GL_RENDERER))))
        return false;
    // Read again because the strings handed to the probe are not fetched when the probe is
    // skipped.
    const char *extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    // Either spelling is enough. A pair missing both is logged under its ARB name and the set-up
    // continues.
    for (const auto &names : kMultiTextureEntryPoints)
        if (!platform::gl::GetGLProcAddress(names[0]) && !platform::gl::GetGLProcAddress(names[1]))
            g_reportLog.ErrorA("missing entry point %s", names[1]);
    if (caps.frameBufferObjects && !AllEntryPointsLoad(kFrameBufferEntryPoints))
        caps.frameBufferObjects = false;

    // Cleared first so that a low level leaves water off. After a failed Init m_water stays
    // allocated, so this flag, not the pointer, tells whether water works.
    waterSupported = false;
    if (caps.level > kWaterLevel) {
        m_water = std::make_unique<DynamicWater>();
        waterSupported = m_water->Init();
        if (waterSupported) {
            InitViewWater();
            g_reportLog.Info(L"support water.");
            // The extension string is tested as well because some platforms return a non-null
            // address for functions the driver does not support.
            m_occlusionQueries = ExtensionListed(extensions, "GL_ARB_occlusion_query") &&
                                 AllEntryPointsLoad(kOcclusionQueryEntryPoints);
        }
    }
    if (caps.dxt)
        g_reportLog.Info(L"support dxt.");
    if (caps.frameBufferObjects)
        g_reportLog.Info(L"support FBO.");

    m_atmosphere = std::make_unique<Atmosphere>();
    m_atmosphere->InitRenderTarget(kAtmosphereTargetSize, kAtmosphereTargetSize, GL_RGBA16F_ARB, 1);
    m_stars = std::make_unique<GLStar>();
    m_stars->starInit(kStarRadius, kStarCount);
    m_skySphere = std::make_unique<SphereMesh>(kSkySphereRadius);
    m_skySphere->Build(kSkySphereDepth, kSkySphereCoarseLevel);
    m_skinningProgram.Load();
    // The frame values get the program only after Load has run; ReleaseEnvironment sets them back
    // to 0 so that no released program stays published.
    CurrentFrame().skinningProgram = m_skinningProgram.Get();
    return CreateDefaultEffects();
}

bool CScene::CreateDefaultEffects() {
    m_effects = std::make_unique<DefaultEffectTable>();
    m_effects->Create();
    m_weather = std::make_unique<Weather>();
    return m_weather->Init();
}

void CScene::InitViewWater() {
    for (auto &water : m_viewWater) {
        // A repeated call finds the earlier objects here and releases them before they are
        // replaced.
        if (water)
            water->Release();
        water = std::make_unique<DynamicWater>();
        // A view whose water cannot be made draws with the scene's.
        if (!water->Init()) {
            // Release runs before the pointer is dropped, as in ReleaseEnvironment, and the empty
            // slot marks the view as having no water of its own.
            water->Release();
            water.reset();
        }
    }
}

// Undoes InitGLCapabilities and needs the same context current, since GL deletes act on the
// current one. Each object is released before its pointer is reset, and pointers, flags and the
// query id end up null, false or zero, so a repeated call skips those objects.
void CScene::ReleaseEnvironment() {
    if (m_water)
        m_water->Release();
    m_water.reset();
    for (auto &water : m_viewWater) {
        if (water)
            water->Release();
        water.reset();
    }
    waterSupported = false;
    m_waterVisible = false;
    m_reflectionOn = false;
    // GLEW exposes this function as a pointer that is null where the driver lacks it, hence the
    // test before the call.
    if (m_occlusionQuery != 0 && glDeleteQueries)
        glDeleteQueries(1, &m_occlusionQuery);
    m_occlusionQuery = 0;
    m_weather.reset();
    if (m_effects)
        m_effects->Release();
    m_effects.reset();
    if (m_atmosphere)
        m_atmosphere->Release();
    m_atmosphere.reset();
    if (m_stars)
        m_stars->starRelease();
    m_stars.reset();
    if (m_skySphere)
        m_skySphere->Clear();
    m_skySphere.reset();
    m_skinningProgram.Release();
    CurrentFrame().skinningProgram = 0;
    ReleaseSkinCoreModels();
}

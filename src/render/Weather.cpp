/*
 * Keeps a queue of cylinders around the eye and draws them with a scrolling texture. Build makes
 * the layers; until it has run there is nothing to draw. Draw first calls Update, which scrolls
 * the offsets, corrects offsets and radii for the eye's motion since the previous call and takes
 * over a new type; it then renders the layers, moving the texture through the texture matrix. The
 * queue stays sorted by radius, nearest first, and Advance and Retreat depend on that.
 */
#include "render/Weather.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <chrono>
#include <cmath>

#include "core/MathConstants.h"
#include "core/RandomSource.h"

namespace {

constexpr double kRadToDeg = 57.29578;

// The kind is 6 minus the weather type. Kinds 0 to 2 carry small fall speeds because Scroll
// multiplies them by 10. Type 4, for example, gives a width of 128 / 3 = 42.7 and a height of 128
// * 4 = 512.
struct Preset {
    int kind;
    float fallSpeed;
    float widthDivisor;     // texture width = width base / this
    float heightMultiplier; // texture height = height base * this
};

// Weather types 1 to 6.
constexpr Preset kPresets[6] = {
    {5, 10.0f, 1.0f, 2.0f}, {4, 11.0f, 1.0f, 2.0f}, {3, 12.0f, 1.0f, 2.0f},
    {2, 0.09f, 3.0f, 4.0f}, {1, 0.09f, 3.0f, 4.0f}, {0, 0.13f, 3.0f, 4.0f},
};

uint32_t MillisecondClock() {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Wraps a texture offset into [-extent, extent].
void WrapOffset(double &value, double extent) {
    if (value > extent)
        value -= extent;
    else if (value < -extent)
        value += extent;
}

} // namespace

Weather::Weather() : m_tilt(-float(std::atan(0.1) * kRadToDeg)) {}

bool Weather::Init() {
    Build(1.0f, 100.0f, 30.0f, 1.3333f);
    return true;
}

void Weather::NewOffsets(Layer &layer) {
    layer.s = 100.0 * RandomSource::Unit();
    layer.t = 100.0 * RandomSource::Unit();
}

void Weather::Build(float nearPlane, float farPlane, float fieldOfView, float aspect) {
    m_near = nearPlane;
    m_far = farPlane;
    m_fieldOfView = fieldOfView;
    m_aspect = aspect;
    m_innerRadius = 1.5f;
    m_outerRadius = 40.0f;
    m_layers.clear();
    for (int k = 0; k < m_layerCount; ++k) {
        // Layers made within one millisecond share their offsets.
        RandomSource::Seed(MillisecondClock());
        Layer layer;
        NewOffsets(layer);
        m_layers.push_back(layer);
    }
    for (size_t k = 0; k < m_layers.size(); ++k) {
        // The spacing is 38.5 / 8 = 4.8125, so the default eight radii run from 1.5 to 35.1875,
        // one spacing short of the outer radius.
        m_layers[k].radius = m_innerRadius + double(k) * GetSpacing();
        m_layers[k].parity = k % 2 == 0;
    }
    for (int i = 0; i < kSegments; ++i) {
        const double a = i * kmt::math::kTwoPi / kSegments;
        m_cos[size_t(i)] = float(std::cos(a));
        m_sin[size_t(i)] = float(std::sin(a));
    }
}

void Weather::SetTexture(int kind, uint32_t texture) {
    if (kind >= 0 && kind < kKindCount)
        m_textures[size_t(kind)] = texture;
}

void Weather::ApplyPreset(int type) {
    if (type < 1 || type > 6)
        return;
    const Preset &p = kPresets[type - 1];
    m_kind = p.kind;
    m_fallSpeed = p.fallSpeed;
    m_textureWidth = m_widthBase / p.widthDivisor;
    m_textureHeight = m_heightBase * p.heightMultiplier;
    m_drift = 0.1f;
    const float tilt = float(std::atan(0.1) * kRadToDeg);
    m_tilt = m_direction == 0 ? -tilt : tilt;
}

void Weather::Scroll(double elapsed) {
    for (Layer &layer : m_layers) {
        layer.opacity = 1.0f;
        // Nearer layers scroll faster: at fall speed 10 and near plane 1, a slow kind's layer at
        // radius 1.5 moves 6.7 units a second, one at 30 only 0.33.
        const double m = m_near / layer.radius * (FastKind() ? 10.0 : 1.0);
        layer.t += elapsed * m_fallSpeed * m;
        if (layer.t > m_heightBase)
            layer.t = 0.0;
        // Sideways drift: once a frame, not scaled by time.
        const double d = m_drift / 3000.0 * layer.radius;
        if (FastKind())
            layer.s += layer.parity ? -d : d;
        else
            layer.s += m_direction == 1 ? -d : d;
    }
}

// Counts whole metres, modulo 38: 0.9 gives no step, 5.7 counts as 5 and 40 as 2. A step is thus
// at most 37 * 0.3 = 11.1, less than the 33.7 between first and last layer, so one move can't
// empty the queue.
double Weather::StepFor(double distance) const {
    const int span = int(m_outerRadius - m_innerRadius); // 38 m
    const int n = int(distance) % span;
    return n * (FastKind() ? 0.1 : 0.3);
}

// Moves the rings inwards and adds one outside for each that passes the inner radius, which keeps
// their number and spacing. With a step of 1.5 after Build, the ring at 1.5 drops to 0 and is
// removed, the last goes from 35.1875 to 33.6875 and a new one joins at 38.5.
void Weather::Advance(double distance) {
    const double step = StepFor(distance);
    for (Layer &layer : m_layers)
        layer.radius -= step;
    size_t removed = 0;
    while (!m_layers.empty() && m_layers.front().radius < m_innerRadius) {
        m_layers.pop_front();
        ++removed;
    }
    for (size_t i = 0; i < removed && !m_layers.empty(); ++i) {
        Layer layer = m_layers.back();
        layer.radius += GetSpacing();
        NewOffsets(layer);
        m_layers.push_back(layer);
    }
}

// Mirrors Advance: rings beyond the outer radius leave at the back, and as many enter at the
// front, each one spacing nearer.
void Weather::Retreat(double distance) {
    const double step = StepFor(distance);
    for (Layer &layer : m_layers)
        layer.radius += step;
    size_t removed = 0;
    while (!m_layers.empty() && m_layers.back().radius > m_outerRadius) {
        m_layers.pop_back();
        ++removed;
    }
    for (size_t i = 0; i < removed && !m_layers.empty(); ++i) {
        Layer layer = m_layers.front();
        layer.radius -= GetSpacing();
        NewOffsets(layer);
        m_layers.push_front(layer);
    }
}

// Splits the eye's move along axes of the previous camera. Up is the direction from the coordinate
// origin through the eye, as fits earth-centred positions, and ahead is the previous forward
// without its vertical part.
void Weather::CompensateMotion(const kmt::Vector3D &eye) {
    const kmt::Vector3D delta = eye - m_previousEye;
    if (!(delta.Length() > 0.001))
        return;
    kmt::Vector3D up = m_previousEye;
    up.Normalize();
    kmt::Vector3D right = m_previousForward ^ up;
    right.Normalize();
    kmt::Vector3D ahead = up ^ right;
    ahead.Normalize();
    const double f = delta.Dot(ahead), g = delta.Dot(right), h = delta.Dot(up);
    if (f > 0.001)
        Advance(f);
    else
        Retreat(-f);
    m_heading = 0.0f;
    if (std::fabs(g) > 0.00001) {
        for (Layer &layer : m_layers) {
            // Nearer rings shift more, which gives parallax: 3 m sideways is 1.0 at radius 1.5 and
            // 0.05 at 30.
            layer.s += g * 0.5 / layer.radius;
            WrapOffset(layer.s, m_textureWidth);
        }
    }
    if (std::fabs(h) > 0.00001) {
        for (Layer &layer : m_layers) {
            layer.t += h * 0.5 / layer.radius;
            WrapOffset(layer.t, m_textureWidth);
        }
    }
}

void Weather::Update(int type, double elapsed, const kmt::Vector3D &eye,
                     const kmt::Vector3D &forward, const kmt::Vector3D &up, double pitch,
                     double heading, double roll) {
    Scroll(elapsed);
    // Makes the first call see no motion, as there is no earlier eye to compare with.
    if (!m_havePrevious) {
        m_previousEye = eye;
        m_previousForward = forward;
        m_previousUp = up;
        m_havePrevious = true;
    }
    m_pitch = float(pitch * -kRadToDeg);
    m_heading = float(heading * kRadToDeg);
    m_roll = float(roll * kRadToDeg);
    CompensateMotion(eye);
    m_previousEye = eye;
    m_previousForward = forward;
    m_previousUp = up;
    // An unknown type is recorded too but keeps the last preset. Scroll has already run, so a new
    // fall speed counts from the next call.
    if (type != m_type) {
        ApplyPreset(type);
        m_type = uint8_t(type);
    }
}

void Weather::Draw(int type, double elapsed, const kmt::Vector3D &eye, const kmt::Vector3D &forward,
                   const kmt::Vector3D &up, double pitch, double heading, double roll) {
    Update(type, elapsed, eye, forward, up, pitch, heading, roll);

    glEnable(GL_BLEND);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, m_textures[size_t(m_kind)]);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Additive blending gives the same sum in either order, so the layers need no far-to-near
    // sorting. Depth writes are off because the nearest ring is drawn first and, under a depth
    // test, would hide those behind it.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glDepthMask(GL_FALSE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluPerspective(m_fieldOfView, m_aspect, m_near, m_far);
    for (const Layer &layer : m_layers) {
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glRotatef(m_pitch, 1.0f, 0.0f, 0.0f);
        glRotatef(m_tilt / 2.0f + m_roll, 0.0f, 0.0f, 1.0f);
        glRotatef(m_heading, 0.0f, 1.0f, 0.0f);
        glRotatef(-90.0f, 0.0f, 1.0f, 0.0f);
        glMatrixMode(GL_TEXTURE);
        glPushMatrix();
        glLoadIdentity();
        glTranslated(layer.s, layer.t, 0.0);
        glColor4f(1.0f, 1.0f, 1.0f, layer.opacity);
        DrawLayer(layer);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    // Sets fixed values rather than the caller's earlier ones, so code drawn afterwards finds
    // blending and 2D texturing off.
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glDisable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// Height and texture range both scale with r, so the texture has the same density per metre on
// each ring. At radius 20, r is 0.5: the cylinder reaches 900 up and down, and t covers 64 to 192
// of a height of 256.
void Weather::DrawLayer(const Layer &layer) const {
    const float r = float(layer.radius / m_outerRadius);
    const float radius = float(layer.radius);
    // With the default outer radius the three rings share the layer's radius.
    const float ringRadius = kRing * r;
    const float top = kHeight * r, bottom = -kHeight * r;
    const float E = m_textureWidth, F = m_textureHeight;
    const float tMiddle = F / 2.0f, tTop = F / 2.0f * (1.0f + r), tBottom = F / 2.0f * (1.0f - r);
    auto s = [&](int i) { return E / 2.0f * (1.0f - r) + float(i) * r * E / kSegments; };
    glBegin(GL_QUADS);
    for (int i = 0; i < kSegments; ++i) {
        const int j = (i + 1) % kSegments; // the closing segment returns to point 0
        const float c0 = m_cos[size_t(i)], s0 = m_sin[size_t(i)];
        const float c1 = m_cos[size_t(j)], s1 = m_sin[size_t(j)];
        // Uses i + 1 rather than j: in the last segment j is 0, which would run the texture
        // backwards over the whole ring.
        const float sa = s(i), sb = s(i + 1);
        glTexCoord2f(sa, tMiddle);
        glVertex3f(radius * c0, 0.0f, radius * s0);
        glTexCoord2f(sb, tMiddle);
        glVertex3f(radius * c1, 0.0f, radius * s1);
        glTexCoord2f(sb, tTop);
        glVertex3f(ringRadius * c1, top, ringRadius * s1);
        glTexCoord2f(sa, tTop);
        glVertex3f(ringRadius * c0, top, ringRadius * s0);

        glTexCoord2f(sa, tBottom);
        glVertex3f(ringRadius * c0, bottom, ringRadius * s0);
        glTexCoord2f(sb, tBottom);
        glVertex3f(ringRadius * c1, bottom, ringRadius * s1);
        glTexCoord2f(sb, tMiddle);
        glVertex3f(radius * c1, 0.0f, radius * s1);
        glTexCoord2f(sa, tMiddle);
        glVertex3f(radius * c0, 0.0f, radius * s0);
    }
    glEnd();
}

/*
 * Draws a feature icon as a textured quad that lies in its own XZ plane, measured in picture
 * pixels. DrawIcon moves the picture on towards upload, lets Init rebuild the quad when the
 * picture has changed, binds picture or animation frame, and draws between PushTransform and
 * PopTransform. PushTransform takes the current view from IconView::Current and has
 * ComputeTransform fill `transform`, which TransformedCorners later reads. The two private flags
 * tell PopTransform which matrix stacks to restore, so each push needs its pop before the next
 * push.
 */
#include "FeatureLayer/CImageLabel.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "FeatureLayer/CFeatureBlockImageLabel.h"
#include "core/CullingView.h"
#include "core/FrameValues.h"
#include "labels/DistanceScaledText.h"
#include "render/AnimateTexture.h"
#include "render/CFrameTexture.h"
#include "render/TextureFormat.h"
#include "render/TextureSampling.h"
#include "scene/SceneTypes.h"

using kmt::Vector3D;

namespace {

// Pass code of the bounding-box pass.
constexpr uint8_t kBoundingBoxPass = 5;
// Grows the bounding box a little beyond the quad's corners.
constexpr double kBoxMargin = 1.02;

Vector3D Normalized(Vector3D v) {
    v.Normalize();
    return v;
}

} // namespace

IconView IconView::Current() {
    IconView view;
    FrameContext &frame = CurrentFrame();
    // Without a current view the result keeps `valid` false, and PushTransform then leaves the GL
    // stacks alone.
    const CullingView *current = frame.currentView;
    if (!current)
        return view;
    // The rotation rows of the model-view: screen right, screen up and the
    // reversed viewing direction.
    const float *m = current->ViewMatrix();
    // The matrix is in column order, so a row is read with a stride of four. The third row is
    // negated because an OpenGL camera looks along its negative Z axis.
    view.right = Vector3D(m[0], m[4], m[8]);
    view.up = Vector3D(m[1], m[5], m[9]);
    view.forward = Vector3D(-m[2], -m[6], -m[10]);
    view.right.Normalize();
    view.up.Normalize();
    view.forward.Normalize();
    view.eye = frame.eyePosition[1];
    view.renderOrigin = current->RenderOrigin();
    std::copy(frame.viewProjection, frame.viewProjection + 16, view.projection);
    glGetIntegerv(GL_VIEWPORT, view.viewport);
    view.valid = true;
    return view;
}

CImageLabel::CImageLabel() : CRenderable(Unlinked{}) {
    positions.SetMode(CVertexBuffer::DYNAMIC);
    texCoords.SetMode(CVertexBuffer::DYNAMIC);
    // Same corner order as the positions in Init: lower right, upper right, upper left, lower
    // left. The upper edge gets v = 0.
    std::vector<float> corners{1, 1, 1, 0, 0, 0, 0, 1};
    texCoords.LoadData(corners);
}

CImageLabel::~CImageLabel() {
    texture.Release();
    positions.ReleaseVideoResource();
    texCoords.ReleaseVideoResource();
}

// Needs a picture whose size is known, so DrawIcon calls it only after the upload. The quad is
// centred on x = 0 and stands on z = 0; a 32 by 64 picture spans x from -16 to 16 and z from 0 to
// 64.
void CImageLabel::Init() {
    const float w = float(texture.GetWidth());
    const float h = float(texture.GetHeight());
    imageWidth = w;
    imageHeight = h;
    std::vector<float> corners{w / 2, 0, 0, w / 2, 0, h, -w / 2, 0, h, -w / 2, 0, 0};
    positions.LoadData(corners);
    positions.SetNeedUpload(true);
    vertexCount = 4;
    m_bsRadius = w + h;
    m_boundingBox.MakeInvalid();
    // The box leaves out the alignment offset, which PushTransform applies to quad and box alike.
    // A picture 100 wide and 50 high gives x from -51 to 51 and z from 0 to 51.
    m_boundingBox.Combine(Vector3D(w / 2, 0, 0) * kBoxMargin);
    m_boundingBox.Combine(Vector3D(-w / 2, 0, h) * kBoxMargin);
    // The quad as built already fits a centred, bottom anchor, so just the other alignments shift
    // it. Left moves it by half its width, from -16..16 to 0..32, which puts the anchor on the
    // left edge.
    if (hAlign == Left)
        anchorOffset[0] = w / 2;
    else if (hAlign == Right)
        anchorOffset[0] = -w / 2;
    if (vAlign == Top)
        anchorOffset[2] = -h;
    else if (vAlign == Center)
        anchorOffset[2] = -h / 2;
    ClearFlags(LocationFlags::kRenderDataDirty);
}

// Width plus height is at least the diagonal, so with a positive scale the sphere around the
// anchor holds the quad for each alignment: 30 by 40 at scale 2 gives 140 against a diagonal of
// 100. It is 0 until the first Init.
float CImageLabel::GetBSRadius() {
    return scale * (imageWidth + imageHeight);
}

// Only marks the quad as outdated. Its size stays that of the former picture until DrawIcon finds
// the new one uploaded and calls Init.
bool CImageLabel::SetImageFile(const std::wstring &path) {
    ScopedLock lock(*this);
    texture.SetFileName(path);
    AddFlags(LocationFlags::kRenderDataDirty);
    return true;
}

bool CImageLabel::IsPictureChanged() const {
    return (GetFlags() & LocationFlags::kRenderDataDirty) != 0;
}

void CImageLabel::SetAnchor(const Vector3D &point) {
    anchor = point;
    m_bsCenter = point;
}

bool CImageLabel::ComputeTransform(const IconView &view) {
    const Vector3D rel = anchor - view.renderOrigin;
    const Vector3D up = Normalized(anchor);
    const Vector3D north(0.0, 0.0, 1.0);
    Vector3D X, Y, Z;
    switch (lockMode) {
    case Decal:
        // Faces the screen: forward × up gives screen right, already of unit length.
        Z = Normalized(view.up);
        Y = Normalized(view.forward);
        X = Y ^ Z;
        break;
    case Axis:
    case TextUp:
        // Lies flat on the ground: Y points down to the globe's centre, X comes out as east and Z
        // as north.
        Y = Normalized(anchor * -1.0);
        X = Normalized(Y ^ north);
        Z = Normalized(X ^ Y);
        break;
    case AutoPitch:
    case AutoPitchTextUp: {
        // Starts upright with X to the east and tilts about X alone. An eye due south at the
        // icon's height gives C = -N and angle 0, so the icon stands; an eye straight above gives
        // -90 degrees, so Z becomes N and the icon lies flat with its top to the north.
        Z = up;
        X = Normalized(north ^ up);
        const Vector3D N = Normalized(up ^ X);
        const Vector3D C = Normalized(view.eye - anchor);
        // Rounding can push the dot product slightly past 1, where acos would return NaN; the
        // clamp prevents that.
        const double angle = -std::acos(std::clamp(-C.Dot(N), -1.0, 1.0));
        // Z turned about X: X × Z is −N.
        Z = Normalized(Z * std::cos(angle) + (X ^ Z) * std::sin(angle));
        Y = Normalized(Z ^ X);
        break;
    }
    case AutoYaw:
        Z = up;
        // Y need not be perpendicular to Z here, because the quad has no extent along Y.
        Y = Normalized(view.forward);
        X = Normalized(Y ^ Z);
        break;
    default:
        break; // no axes: the icon collapses to nothing
    }
    bool flip = false;
    // Up at the eye × screen right is the ground direction that points up the screen. If the
    // picture's top points against it, the text would read upside down.
    if (lockMode == TextUp || lockMode == AutoPitchTextUp)
        flip = (Normalized(view.eye) ^ view.right).Dot(Z) < 0.0;

    double s = scale;
    if (limitGrowth) {
        // Caps the size so that one picture pixel covers no more than one screen pixel. With scale
        // 10 and a screen pixel worth 4 at the anchor, s is 4; farther off, where it is worth 25,
        // s stays 10 and the icon shrinks with distance.
        const double pixel = std::fabs(
            WorldSizePerPixel(view.eye, anchor, view.forward, view.viewport, view.projection));
        s = std::min(double(std::fabs(scale)), pixel);
        currentScale = float(s);
    } else {
        currentScale = std::fabs(scale);
    }
    const Vector3D columns[3] = {X * s, Y * s, Z * s};
    for (int c = 0; c < 3; ++c) {
        transform[4 * c + 0] = columns[c].x;
        transform[4 * c + 1] = columns[c].y;
        transform[4 * c + 2] = columns[c].z;
        transform[4 * c + 3] = 0.0;
    }
    // Relative to the render origin, which keeps the numbers small enough for single-precision
    // matrices.
    transform[12] = rel.x;
    transform[13] = rel.y;
    transform[14] = rel.z;
    transform[15] = 1.0;
    return flip;
}

// Repeats on the CPU what PushTransform hands to GL: offset first, then rotation and scale.
// `transform` must already have been computed. Without position data the four corners all fall on
// the offset point.
void CImageLabel::TransformedCorners(const Vector3D &origin, Vector3D corners[4]) const {
    const float *p = positions.GetPointer();
    for (int i = 0; i < 4; ++i) {
        const double x = (p ? p[3 * i] : 0.0) + anchorOffset[0];
        const double y = (p ? p[3 * i + 1] : 0.0) + anchorOffset[1];
        const double z = (p ? p[3 * i + 2] : 0.0) + anchorOffset[2];
        corners[i] = origin + Vector3D(transform[0] * x + transform[4] * y + transform[8] * z,
                                       transform[1] * x + transform[5] * y + transform[9] * z,
                                       transform[2] * x + transform[6] * y + transform[10] * z);
    }
}

// Any picture must be bound beforehand, since the wrap modes set below go to the texture bound at
// that moment.
void CImageLabel::PushTransform() {
    const IconView view = IconView::Current();
    m_pushed = view.valid;
    if (!m_pushed)
        return;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    m_textureFlipped = ComputeTransform(view);
    if (m_textureFlipped) {
        glMatrixMode(GL_TEXTURE);
        glPushMatrix();
        // The negated coordinates fall outside 0..1 and need repeat to wrap back: (0.25, 0.1)
        // becomes (-0.25, -0.1) and samples (0.75, 0.9), a turn by 180 degrees.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glLoadIdentity();
        glScaled(-1.0, -1.0, 0.0);
        glMatrixMode(GL_MODELVIEW);
    }
    glMultMatrixd(transform);
    glTranslated(anchorOffset[0], anchorOffset[1], anchorOffset[2]);
}

// Goes by the flags of the push, not by a fresh view, so the stacks stay balanced even if the view
// has changed since. A second call does nothing.
void CImageLabel::PopTransform() {
    if (!m_pushed)
        return;
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    if (m_textureFlipped) {
        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }
    m_pushed = false;
    m_textureFlipped = false;
}

// Each early return leaves the still picture bound by DrawIcon in place, so the icon shows that
// until a frame is available.
void CImageLabel::BindAnimationFrame() {
    AnimateTexture *animation = ownerBlock ? ownerBlock->FindAnimation(texture.GetFileName()) : nullptr;
    if (!animation || !animation->IsReady())
        return;
    CFrameTexture *frame = animation->GetFrame(animation->GetFrameIndex(g_frameTime().load()));
    if (!frame)
        return;
    frame->Bind();
    SetLinearClampSampling();
}

void CImageLabel::DrawIcon(uint32_t color) {
    if (GetPass() == kBoundingBoxPass) {
        auto drawBox = [this] {
            PushTransform();
            m_boundingBox.Draw(1.0f, 1.0f, 0.0f, 1.0f, false);
            PopTransform();
        };
        // A limited icon gets two boxes, the first at full scale and the second at the capped
        // size. ComputeTransform reads limitGrowth, hence the brief switch, which relies on nobody
        // else using the icon meanwhile.
        if (limitGrowth) {
            limitGrowth = false;
            drawBox();
            limitGrowth = true;
        }
        drawBox();
        return;
    }
    // Decoding goes to the item loader: the render thread reads no file. An
    // uploaded picture needs no step (a step of a shared one asks the disk).
    if (texture.GetState() != kTextureUploaded)
        texture.Update(true, true);
    // The state is asked again because the update above may have changed it.
    if (!texture.IsValid() || texture.GetState() != kTextureUploaded)
        return;
    if (IsPictureChanged())
        Init();
    texture.Bind();
    BindAnimationFrame();
    // The fourth byte is ignored and alpha is fixed at 255, so transparency comes from the picture
    // alone.
    const uint8_t *rgb = reinterpret_cast<const uint8_t *>(&color);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4ub(rgb[0], rgb[1], rgb[2], 255);
    // Must follow BindAnimationFrame, whose clamp sampling would otherwise undo the repeat mode of
    // a flipped picture.
    PushTransform();
    positions.Enable();
    texCoords.Enable();
    glDrawArrays(GL_TRIANGLE_FAN, 0, vertexCount);
    texCoords.Disable();
    positions.Disable();
    CurrentFrame().drawnVertices += uint64_t(std::max(vertexCount, 0));
    PopTransform();
}

#pragma once

#include <cstdint>
#include <string>

#include "core/Vector3D.h"
#include "render/CFileTexture.h"
#include "render/CVertexBuffer.h"
#include "scene/CRenderable.h"

class CFeatureBlockImageLabel;

// What an icon needs of the view it is drawn in: the eye, the unit viewing
// direction, screen up and right in world space, the render origin, the
// viewport and the projection.
struct IconView {
    kmt::Vector3D eye, forward, up, right, renderOrigin;
    int32_t viewport[4] = {0, 0, 0, 0};
    double projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool valid = false;
    // The view last applied for drawing in the calling thread's frame (GL
    // viewport included); invalid when no view is current.
    static IconView Current();
};

// A feature icon: a textured quad of its picture's pixel size scaled to
// metres, anchored at a point by two alignments and turned toward the camera
// by one of six lock modes. Owned and drawn by its image-label block, never
// entered into the information tree. Drawing runs on the render thread
// under the block lock.
class CImageLabel : public CRenderable {
public:
    // Lock modes.
    enum : int32_t { Decal = 0, Axis = 1, TextUp = 2, AutoPitch = 3, AutoPitchTextUp = 4, AutoYaw = 5 };
    // Alignments: where the anchor lies on the picture.
    enum : int32_t { Left = 0, Right = 1, Top = 2, Bottom = 3, Center = 4 };

    CImageLabel();
    ~CImageLabel() override;

    // Rebuilds the quad from the picture's size; clears the picture-changed
    // flag.
    void Init() override;
    float GetBSRadius() override;
    // The distance cull's centre: the anchor.
    kmt::Vector3D GetCenter() override { return anchor; }

    // Draws the quad with the picture (or the current animation frame)
    // modulated by `color` (red, green, blue in the first three bytes in
    // memory order); nothing until the picture is uploaded.
    virtual void DrawIcon(uint32_t color);
    virtual void PushTransform();
    virtual void PopTransform();
    // The picture to show; always true.
    virtual bool SetImageFile(const std::wstring &path);

    // Builds `transform` and `currentScale` for a view; true when the
    // picture must be turned by 180 degrees to read upright (TextUp and
    // AutoPitchTextUp seen from the wrong side).
    bool ComputeTransform(const IconView &view);
    // The four quad corners with the alignment offsets, turned and scaled by
    // `transform` (without its translation) and added to `origin`.
    void TransformedCorners(const kmt::Vector3D &origin, kmt::Vector3D corners[4]) const;
    // Moves the anchor (and the bound's centre) to a world point.
    void SetAnchor(const kmt::Vector3D &point);
    bool IsPictureChanged() const;

    kmt::Vector3D anchor;
    float imageWidth = 0.0f;
    float imageHeight = 0.0f;
    // Metres per picture pixel.
    float scale = 1.0f;
    int32_t lockMode = Decal;
    int32_t hAlign = Center;
    int32_t vAlign = Bottom;
    bool limitGrowth = false;
    CVertexBuffer positions{CVertexBuffer::VERTEX};
    CVertexBuffer texCoords{CVertexBuffer::TEXCOORD};
    int32_t vertexCount = 0;
    // Radians, and metres (with the style's offset).
    double pointLongitude = 0.0;
    double pointLatitude = 0.0;
    double pointAltitude = 0.0;
    CFileTexture texture;
    CFeatureBlockImageLabel *ownerBlock = nullptr;
    // OpenGL column order: rotation and scale of the last drawn frame, and
    // the anchor relative to its render origin.
    double transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // In picture units.
    double anchorOffset[3] = {0.0, 0.0, 0.0};
    float currentScale = 0.0f;

private:
    void BindAnimationFrame();
    bool m_pushed = false;
    bool m_textureFlipped = false;
};

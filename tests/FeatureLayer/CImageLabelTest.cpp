#include "FeatureLayer/CImageLabel.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ImageLabelFixture.h"

namespace {

using kmt::Vector3D;

// Icons at longitude 0, latitude 0: local up +x, east +y, north +z.
const Vector3D kAnchor = test::WorldAt(0.0, 0.0, 0.0);
const Vector3D kUp(1, 0, 0), kEast(0, 1, 0), kNorth(0, 0, 1);

// A camera 1000 m above the anchor, screen up north: with a viewport of 1000
// pixels and a half-height of 0.25 one pixel covers 0.5 m at the anchor.
IconView Overhead() {
    return test::MakeIconView(kAnchor + kUp * 1000.0, kUp * -1.0, kNorth);
}

// A camera 1000 m south of the anchor looking north, screen up local up.
IconView FromTheSouth() {
    return test::MakeIconView(kAnchor - kNorth * 1000.0, kNorth, kUp);
}

// The extent of the quad's corners (relative to the anchor) along an axis.
struct Span {
    double low, high;
};
Span Along(const CImageLabel &icon, const Vector3D &axis) {
    Vector3D corners[4];
    icon.TransformedCorners(Vector3D(), corners);
    Span span{1e300, -1e300};
    for (const Vector3D &c : corners) {
        span.low = std::min(span.low, c.Dot(axis));
        span.high = std::max(span.high, c.Dot(axis));
    }
    return span;
}

class CImageLabelTest : public testing::Test {
protected:
    std::unique_ptr<CImageLabel> Icon(int width, int height, float scale, int32_t lockMode = 0) {
        const auto path = m_folder / ("icon" + std::to_string(width) + "x" +
                                      std::to_string(height) + ".png");
        test::WriteFileBytes(path, test::EncodePNG(width, height, 4));
        auto icon = std::make_unique<CImageLabel>();
        icon->SetImageFile(path.wstring());
        icon->SetAnchor(kAnchor);
        icon->scale = scale;
        icon->lockMode = lockMode;
        return icon;
    }

    test::TempFolder m_folder;
};

TEST_F(CImageLabelTest, TheQuadHasThePicturesPixelSize) {
    auto icon = Icon(32, 16, 1.0f);
    EXPECT_TRUE(icon->IsPictureChanged());
    test::SizeIcon(*icon);
    EXPECT_FALSE(icon->IsPictureChanged());
    EXPECT_EQ(icon->vertexCount, 4);
    const float expected[12] = {16, 0, 0, 16, 0, 16, -16, 0, 16, -16, 0, 0};
    ASSERT_EQ(icon->positions.GetCount(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(icon->positions.GetPointer()[i], expected[i]) << i;
    const float texCoords[8] = {1, 1, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(icon->texCoords.GetPointer()[i], texCoords[i]) << i;
    icon->scale = 2.5f;
    EXPECT_FLOAT_EQ(icon->GetBSRadius(), 2.5f * 48.0f);
}

TEST_F(CImageLabelTest, ScaleAndLimitGrowthSizeTheQuadInMetres) {
    const struct {
        float scale;
        bool limit;
        Span east, north;
    } cases[] = {
        {2.0f, false, {-32, 32}, {0, 32}},
        // One pixel covers 0.5 m: never larger than the picture on screen.
        {2.0f, true, {-8, 8}, {0, 8}},
        {0.25f, true, {-4, 4}, {0, 4}},
        // A negative scale turns the picture about its anchor...
        {-2.0f, false, {-32, 32}, {-32, 0}},
        // ...unless the growth is limited.
        {-2.0f, true, {-8, 8}, {0, 8}},
    };
    for (const auto &c : cases) {
        auto icon = Icon(32, 16, c.scale);
        icon->limitGrowth = c.limit;
        test::SizeIcon(*icon);
        icon->ComputeTransform(Overhead());
        const Span east = Along(*icon, kEast), north = Along(*icon, kNorth);
        EXPECT_NEAR(east.low, c.east.low, 1e-6) << c.scale << " " << c.limit;
        EXPECT_NEAR(east.high, c.east.high, 1e-6) << c.scale << " " << c.limit;
        EXPECT_NEAR(north.low, c.north.low, 1e-6) << c.scale << " " << c.limit;
        EXPECT_NEAR(north.high, c.north.high, 1e-6) << c.scale << " " << c.limit;
        EXPECT_FLOAT_EQ(icon->currentScale, c.limit ? std::min(std::fabs(c.scale), 0.5f)
                                                    : std::fabs(c.scale));
    }
}

TEST_F(CImageLabelTest, AlignmentsPlaceTheAnchorOnThePicture) {
    const struct {
        int32_t hAlign, vAlign;
        Span east, north;
    } cases[] = {
        {CImageLabel::Left, CImageLabel::Top, {0, 32}, {-16, 0}},     // top-left corner
        {CImageLabel::Center, CImageLabel::Bottom, {-16, 16}, {0, 16}}, // stands on it
        {CImageLabel::Right, CImageLabel::Center, {-32, 0}, {-8, 8}},
        {3, 3, {-16, 16}, {0, 16}}, // the style's "no code" places as Center
    };
    for (const auto &c : cases) {
        auto icon = Icon(32, 16, 1.0f);
        icon->hAlign = c.hAlign;
        icon->vAlign = c.vAlign;
        test::SizeIcon(*icon);
        icon->ComputeTransform(Overhead());
        const Span east = Along(*icon, kEast), north = Along(*icon, kNorth);
        EXPECT_NEAR(east.low, c.east.low, 1e-6) << c.hAlign << " " << c.vAlign;
        EXPECT_NEAR(east.high, c.east.high, 1e-6) << c.hAlign << " " << c.vAlign;
        EXPECT_NEAR(north.low, c.north.low, 1e-6) << c.hAlign << " " << c.vAlign;
        EXPECT_NEAR(north.high, c.north.high, 1e-6) << c.hAlign << " " << c.vAlign;
    }
}

TEST_F(CImageLabelTest, LockModesTurnThePictureTowardTheCamera) {
    const struct {
        int32_t lockMode;
        IconView view;
        Vector3D across, along; // world directions of the picture's width and height
    } cases[] = {
        {CImageLabel::Decal, FromTheSouth(), kEast, kUp},
        {CImageLabel::Decal, Overhead(), kEast, kNorth},
        // Flat on the horizon, top toward the north, whatever the camera.
        {CImageLabel::Axis, FromTheSouth(), kEast, kNorth},
        {CImageLabel::TextUp, Overhead(), kEast, kNorth},
        // Upright, turned about the vertical.
        {CImageLabel::AutoYaw, FromTheSouth(), kEast, kUp},
        // Standing on the east axis, tilted toward the camera.
        {CImageLabel::AutoPitch, FromTheSouth(), kEast, kUp},
        {CImageLabel::AutoPitch, Overhead(), kEast, kNorth},
    };
    for (const auto &c : cases) {
        auto icon = Icon(32, 16, 1.0f, c.lockMode);
        test::SizeIcon(*icon);
        icon->ComputeTransform(c.view);
        const Span across = Along(*icon, c.across), along = Along(*icon, c.along);
        EXPECT_NEAR(across.high - across.low, 32.0, 1e-6) << c.lockMode;
        EXPECT_NEAR(along.low, 0.0, 1e-6) << c.lockMode;
        EXPECT_NEAR(along.high, 16.0, 1e-6) << c.lockMode;
    }
}

TEST_F(CImageLabelTest, TextUpTurnsThePictureOnlyWhenItWouldReadUpsideDown) {
    auto icon = Icon(20, 10, 1.0f, CImageLabel::TextUp);
    test::SizeIcon(*icon);
    // North up on the screen: the picture, top to the north, reads upright.
    EXPECT_FALSE(icon->ComputeTransform(Overhead()));
    // South up on the screen: it would read upside down.
    EXPECT_TRUE(icon->ComputeTransform(test::MakeIconView(kAnchor + kUp * 1000.0, kUp * -1.0,
                                                          kNorth * -1.0)));
    icon->lockMode = CImageLabel::Axis;
    EXPECT_FALSE(icon->ComputeTransform(test::MakeIconView(kAnchor + kUp * 1000.0, kUp * -1.0,
                                                           kNorth * -1.0)));
}

TEST_F(CImageLabelTest, AnUnknownLockModeCollapsesTheIcon) {
    for (int32_t mode : {-1, 6, 99}) {
        auto icon = Icon(20, 10, 3.0f, mode);
        test::SizeIcon(*icon);
        icon->ComputeTransform(Overhead());
        Vector3D corners[4];
        icon->TransformedCorners(kAnchor, corners);
        for (const Vector3D &c : corners)
            EXPECT_EQ(kmt::Distance(c, kAnchor), 0.0) << mode;
    }
}

} // namespace

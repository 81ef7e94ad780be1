// The query visitors on labels laid out by a real text pass: the ray meets
// the rectangle where the label matrix puts it, the volume queries test its
// four corners, and a label not laid out offers none.

#include <gtest/gtest.h>

#include "LabelViewFixture.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include "TextPassFixture.h"
#include "labels/ImageLabel.h"
#include "labels/Label.h"
#include "labels/LabelPickGeometry.h"
#include "picking/Intersect2DCircleVisitor.h"
#include "picking/Intersect3DBoxVisitor.h"
#include "picking/IntersectRayVisitor.h"
#include "picking/IntersectSphereVisitor.h"
#include "picking/IntersectViewRayVisitor.h"
#include "picking/PickKernels.h"
#include "scene/SceneTestWindow.h"

using kmt::Vector3D;

namespace {

// A label of "AB" 500 m north of a camera 100 m above (0, 0), looking north.
class LabelPickTest : public SceneTest, public test::TextPassFixture {
protected:
    LabelPickTest() { test::LookNorthFrom100m(view); }

    void SetUp() override {
        SceneTest::SetUp();
        DistanceScaledTextInfo info;
        info.text = L"AB";
        info.fontName = L"Arial";
        info.fontSize = 18;
        info.scaleFactor = 5.0;
        info.fadePixelHeight = 0;
        info.leaderMode = 2;
        info.leaderLength = 100.0;
        info.placementPosition = test::NorthAhead(500.0);
        m_label.GetRenderer().SetLabelInfo(info);
    }

    void LayOut() {
        for (int i = 0; i < 4; ++i)
            Frame({&m_label.GetRenderer()}, [this] {
                glMatrixMode(GL_MODELVIEW);
                glLoadIdentity();
                gluLookAt(0, 0, 0, view.forward.x, view.forward.y, view.forward.z, view.up.x,
                          view.up.y, view.up.z);
            });
    }
    // The middle of the laid-out rectangle.
    Vector3D Middle() {
        const std::vector<Vector3D> corners = LabelWorldCorners(m_label.GetRenderer());
        Vector3D sum;
        for (const Vector3D &c : corners)
            sum += c;
        return sum / 4.0;
    }

    Label m_label;
};

TEST_F(LabelPickTest, NotLaidOutTheLabelOffersNoCorner) {
    EXPECT_TRUE(LabelWorldCorners(m_label.GetRenderer()).empty());
    IntersectRayVisitor ray(view.eye, {0, 0, 1}, 1);
    m_label.accept(ray);
    EXPECT_TRUE(ray.hits.empty());
}

TEST_F(LabelPickTest, TheRayMeetsTheRectangleWhereTheLabelMatrixPutsIt) {
    LayOut();
    const std::vector<Vector3D> corners = LabelWorldCorners(m_label.GetRenderer());
    ASSERT_EQ(corners.size(), 4u);
    const Vector3D middle = Middle();
    // A little outside the rectangle, beyond its first corner.
    const Vector3D outside = corners[0] + (corners[0] - middle) * 0.1;
    struct Case {
        const char *name;
        Vector3D target;
        uint8_t flags;
        bool hit;
    } cases[] = {
        {"the middle", middle, 255, true},
        {"labels only", middle, IntersectRayVisitor::kPickLabels, true},
        {"without the label flag", middle, IntersectRayVisitor::kPickModels, false},
        {"beyond a corner", outside, 255, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Vector3D direction = c.target - view.eye;
        direction.Normalize();
        IntersectRayVisitor v(view.eye, direction, 0);
        v.pickFlags = c.flags;
        m_label.accept(v);
        ASSERT_EQ(v.hits.size(), c.hit ? 1u : 0u);
        if (c.hit) {
            EXPECT_EQ(v.hits[0].object, &m_label);
            EXPECT_NEAR(v.hits[0].distance, Distance(view.eye, c.target), 0.5);
        }
    }
    // The view ray records the squared distance.
    Vector3D direction = middle - view.eye;
    direction.Normalize();
    IntersectViewRayVisitor snap(view.eye, direction, 3, 0, 60.0, 128, direction);
    m_label.accept(snap);
    ASSERT_EQ(snap.hits.size(), 1u);
    EXPECT_NEAR(std::sqrt(snap.hits[0].distance), Distance(view.eye, middle), 0.5);
}

TEST_F(LabelPickTest, VolumesTestTheFourCorners) {
    LayOut();
    const std::vector<Vector3D> corners = LabelWorldCorners(m_label.GetRenderer());
    ASSERT_EQ(corners.size(), 4u);
    const Vector3D middle = Middle();
    double reach = 0.0; // the farthest corner from the middle
    for (const Vector3D &c : corners)
        reach = std::max(reach, Distance(middle, c));
    struct Case {
        const char *name;
        double radius;
        uint8_t mode;
        bool sphere;
    } cases[] = {
        {"containment around every corner", reach * 1.01, 1, true},
        {"containment short of the corners", reach * 0.5, 1, false},
        // Labels are never found by a sphere in intersection mode.
        {"intersection around every corner", reach * 1.01, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IntersectSphereVisitor sphere(middle, c.radius, c.mode);
        m_label.accept(sphere);
        EXPECT_EQ(sphere.hitIds.size(), c.sphere ? 1u : 0u);
    }
    // The box standing on the ground under the label: tall enough it holds
    // every corner; cut below the label it holds none.
    const Vector3D base = ProjectToGround(middle);
    const double height = Distance(base, middle) + reach * 2.0;
    for (uint8_t mode : {uint8_t(1), uint8_t(0)}) {
        Intersect3DBoxVisitor tall(base, reach * 4.0, reach * 4.0, height, mode);
        m_label.accept(tall);
        EXPECT_EQ(tall.hitIds.size(), 1u) << int(mode);
        Intersect3DBoxVisitor low(base, reach * 4.0, reach * 4.0, 10.0, mode);
        m_label.accept(low);
        EXPECT_TRUE(low.hitIds.empty()) << int(mode);
    }
    // The circle judges the corners by their ground projections.
    Intersect2DCircleVisitor circle(0.0, 0.0, reach * 1.5, 1);
    circle.center = base;
    circle.centerDirection = base / base.Length();
    m_label.accept(circle);
    EXPECT_EQ(circle.hitIds.size(), 1u);
}

} // namespace

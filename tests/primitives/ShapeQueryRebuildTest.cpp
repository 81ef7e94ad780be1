/*
 * Checks that a polyline's position query answers with the mean of the vertices it holds now,
 * although nothing here draws the line. Each edit in the table runs on a fresh line of three
 * vertices; the test then averages the stored vertices itself and compares that with the anchor.
 */
#include <gtest/gtest.h>

#include "primitives/CPolyline.h"

namespace {

using kmt::Vector3D;
constexpr double kDegree = 3.14159265358979323846 / 180.0;

// A line that is never drawn keeps its render data dirty; the anchor a query
// rebuilt must still follow every later edit, with or without a rebuild.
TEST(ShapeQueryRebuild, AnUndrawnLineAnswersTheAnchorOfItsCurrentVertices) {
    struct Case {
        const char *what;
        void (*edit)(CPolyline &);
    } cases[] = {
        {"add", [](CPolyline &l) { l.AddVertex(10.4, 20.2, 0, 0); }},
        {"add, no rebuild", [](CPolyline &l) { l.AddVertex(10.4, 20.2, 0, CPolyline::kNoRebuild); }},
        {"modify", [](CPolyline &l) { l.ModifyVertex(0, 9.0, 19.0, 0, 0); }},
        {"modify, no rebuild",
         [](CPolyline &l) { l.ModifyVertex(0, 9.0, 19.0, 0, CPolyline::kNoRebuild); }},
        {"delete", [](CPolyline &l) { l.DeleteVertex(0); }},
        {"move", [](CPolyline &l) { l.SetPosition(12.0, 21.0, 0, 0, 0, 0, 0); }},
    };
    for (const Case &c : cases) {
        CPolyline line;
        line.AddVertex(10, 20, 0, CPolyline::kNoRebuild);
        line.AddVertex(10.1, 20, 0, CPolyline::kNoRebuild);
        line.AddVertex(10.2, 20.1, 0, 0);
        // Asking before the edit leaves an anchor computed from the three old vertices, which the
        // edit has to make stale.
        line.GetPosition();
        line.GetPosition();
        c.edit(line);
        double longitude = 0.0, latitude = 0.0;
        const int count = line.GetNumofVertices();
        for (int i = 0; i < count; ++i) {
            double x = 0.0, y = 0.0, z = 0.0;
            ASSERT_TRUE(line.GetVertex(i, x, y, z)) << c.what;
            // After "add" the mean longitude is (10 + 10.1 + 10.2 + 10.4) / 4 = 10.175 degrees;
            // the stale anchor would still give 10.1.
            longitude += x / count;
            latitude += y / count;
        }
        Vector3D anchor = line.GetPosition();
        CRenderablePrimitive::WorldToGeodetic(anchor);
        // The converted anchor holds longitude in z and latitude in y, both in radians.
        EXPECT_NEAR(anchor.z, longitude * kDegree, 1e-9) << c.what;
        EXPECT_NEAR(anchor.y, latitude * kDegree, 1e-9) << c.what;
        EXPECT_TRUE(line.GetRenderDataDirty()) << c.what;
    }
}

} // namespace

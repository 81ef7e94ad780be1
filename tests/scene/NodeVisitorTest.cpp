/*
 * Checks how node classes answer accept and which type code each reports. EveryNodeClass builds a
 * fresh instance of each listed class together with its name, and the tests look that name up in
 * lists or a map to find the expected result. The visitors override a single apply overload each,
 * so a result of 7 shows that the visit of a more derived class fell back to that overload, and 0
 * that it never got there. A separate test follows the default visit of a group into nested
 * groups. A class added to EveryNodeClass also needs its name in the matching lists, or the
 * fallback test expects 0 for it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "scene/AllNodeClasses.h"
#include "scene/NodeVisitor.h"

namespace {

// One instance of every node class, with the name of the class.
struct Node {
    // Points to a string literal, so it stays valid when the vector moves its elements.
    const char *name;
    std::unique_ptr<CInfoTreeItem> item;
};

// The caller owns the nodes through the returned vector. They are built anew on each call, so a
// test can't leave state behind in another test's nodes.
std::vector<Node> EveryNodeClass() {
    std::vector<Node> nodes;
    // Takes ownership of the raw pointer at once. The name is typed by hand and must match the
    // class exactly, since the expectations are looked up by it.
    auto add = [&nodes](const char *name, CInfoTreeItem *item) {
        nodes.push_back({name, std::unique_ptr<CInfoTreeItem>(item)});
    };
    add("ParticleEffect", new ParticleEffect);
    add("CDrawHelperAxis", new CDrawHelperAxis);
    add("CDrawArray", new CDrawArray);
    add("CPolygonWater", new CPolygonWater);
    add("CTerrainHole", new CTerrainHole);
    add("CTerrainModifier", new CTerrainModifier);
    add("CTerrainVideo", new CTerrainVideo);
    add("CCharacter", new CCharacter);
    add("CDynamicObject", new CDynamicObject);
    add("CModel", new CModel);
    add("CEllipsoid", new CEllipsoid);
    add("CSphere", new CSphere);
    add("C3DArrow", new C3DArrow);
    add("CArrow", new CArrow);
    add("OverlayLabel", new OverlayLabel);
    add("VideoLabel", new VideoLabel);
    add("ImageLabel", new ImageLabel);
    add("Label", new Label);
    add("CPyramid", new CPyramid);
    add("CBox", new CBox);
    add("CRectangle", new CRectangle);
    add("CArc", new CArc);
    add("CEllipse", new CEllipse);
    add("CCone", new CCone);
    add("CPipeLine", new CPipeLine);
    add("CCylinder", new CCylinder);
    add("CRegularPolygon", new CRegularPolygon);
    add("CBuilding", new CBuilding);
    add("C3DPolygon", new C3DPolygon);
    add("C2DPolygon", new C2DPolygon);
    add("CPolyline", new CPolyline);
    add("CImageryLayer", new CImageryLayer);
    add("CFeatureLayer", new CFeatureLayer);
    // Unlike the other classes here, the scene layer is constructed with an id, so it gets a fresh
    // one.
    add("CSceneLayer", new CSceneLayer(MyGUID::Create()));
    add("CGroup", new CGroup);
    add("CTerrainRoute", new CTerrainRoute);
    add("CRenderablePrimitive", new CRenderablePrimitive);
    add("CRenderable", new CRenderable);
    add("CLocation", new CLocation);
    add("CInfoTreeItem", new CInfoTreeItem);
    return nodes;
}

// Classes whose visit must end at apply(CRenderablePrimitive &) when nothing nearer is overridden.
// The base class itself is listed too, as it is dispatched there directly.
const std::vector<std::string> kVectorShapes = {
    "CPolygonWater",   "CTerrainHole", "CTerrainModifier",
    "CEllipsoid",      "CSphere",      "C3DArrow",
    "CArrow",          "CPyramid",     "CBox",
    "CRectangle",      "CArc",         "CEllipse",
    "CCone",           "CPipeLine",    "CCylinder",
    "CRegularPolygon", "CBuilding",    "C3DPolygon",
    "C2DPolygon",      "CPolyline",    "CRenderablePrimitive"};
// Classes that reach apply(CRenderable &) without passing through the vector shape overload.
// CRenderable isn't among them because its own accept goes to the location overload, and
// OverlayLabel is in neither list, so all three visitors must return 0 for it.
const std::vector<std::string> kOtherRenderables = {
    "ParticleEffect", "CDrawHelperAxis", "CDrawArray", "CTerrainVideo", "CCharacter",
    "CDynamicObject", "CModel",          "VideoLabel", "ImageLabel",    "Label"};

// Declaring one apply hides the base class's other overloads by C++ name lookup; the using
// declaration keeps them visible beside the override.
class RenderableOnly : public NodeVisitor {
public:
    using NodeVisitor::apply;
    long apply(CRenderable &) override { return 7; }
};

// Overrides a more derived step of the chain than RenderableOnly: a CModel must give 0 here but 7
// there.
class VectorShapesOnly : public NodeVisitor {
public:
    using NodeVisitor::apply;
    long apply(CRenderablePrimitive &) override { return 7; }
};

// Overrides the most general step of the three, so shapes, other renderables and plain locations
// must all return 7.
class LocationOnly : public NodeVisitor {
public:
    using NodeVisitor::apply;
    long apply(CLocation &) override { return 7; }
};

// Compares whole names exactly, so "CArrow" doesn't match "C3DArrow".
bool Contains(const std::vector<std::string> &names, const std::string &name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(NodeVisitorTest, UnoverriddenVisitsFallBackAlongTheClassChain) {
    RenderableOnly renderables;
    VectorShapesOnly shapes;
    LocationOnly locations;
    // The vector returned by the call lives until the loop ends, so the nodes are destroyed after
    // the last visit.
    for (Node &node : EveryNodeClass()) {
        const bool isShape = Contains(kVectorShapes, node.name);
        // The sets nest: each shape counts as a renderable and each renderable as a location. A
        // CBox therefore expects 7, 7, 7, a Label 7, 0, 7 and a CGroup 0, 0, 0.
        const bool isRenderable = isShape || Contains(kOtherRenderables, node.name);
        // A renderable of no subclass is dispatched as the location it is.
        const bool isLocation = isRenderable || std::string(node.name) == "CLocation" ||
                                std::string(node.name) == "CRenderable";
        EXPECT_EQ(isRenderable ? 7 : 0, node.item->accept(renderables)) << node.name;
        EXPECT_EQ(isShape ? 7 : 0, node.item->accept(shapes)) << node.name;
        EXPECT_EQ(isLocation ? 7 : 0, node.item->accept(locations)) << node.name;
    }
}

// The label sits one group deeper than the box, so reaching it takes a visit of the inner group
// from within the visit of the outer one.
TEST(NodeVisitorTest, TheDefaultGroupVisitReachesNestedItems) {
    CGroup outer, inner;
    CBox a;
    Label b;
    outer.AddChild(&a);
    outer.AddChild(&inner);
    inner.AddChild(&b);

    // Records the renderables in the order of the visits; the pointers refer to the local nodes
    // above and aren't owned.
    class Collect : public NodeVisitor {
    public:
        using NodeVisitor::apply;
        long apply(CRenderable &node) override {
            seen.push_back(&node);
            return 1;
        }
        std::vector<CRenderable *> seen;
    } collect;
    // The override returns 1 for each item, yet the group's visit gives 0: the children's results
    // aren't passed up.
    EXPECT_EQ(0, outer.accept(collect));
    // The box was added before the inner group, so it must be seen before the label inside that
    // group.
    EXPECT_EQ((std::vector<CRenderable *>{&a, &b}), collect.seen);
}

// CLocation and CRenderable share code 19, so the code alone can't tell these two apart.
TEST(NodeVisitorTest, TypeCodesOfTheNodeClasses) {
    const std::map<std::string, int> codes = {{"CPolyline", 1},
                                              {"C2DPolygon", 2},
                                              {"CRectangle", 3},
                                              {"CRegularPolygon", 4},
                                              {"C3DPolygon", 6},
                                              {"CBuilding", 7},
                                              {"CBox", 8},
                                              {"CPyramid", 9},
                                              {"CCylinder", 10},
                                              {"CCone", 11},
                                              {"CEllipse", 12},
                                              {"CArc", 13},
                                              {"CArrow", 14},
                                              {"C3DArrow", 15},
                                              {"CSphere", 16},
                                              {"CModel", 17},
                                              {"Label", 18},
                                              {"CLocation", 19},
                                              {"CRenderable", 19},
                                              {"CPolygonWater", 20},
                                              {"CTerrainRoute", 21},
                                              {"VideoLabel", 22},
                                              {"CDynamicObject", 23},
                                              {"CCharacter", 24},
                                              {"CDrawArray", 25},
                                              {"ImageLabel", 26},
                                              {"CTerrainVideo", 27},
                                              {"OverlayLabel", 28},
                                              {"CTerrainModifier", 30},
                                              {"CTerrainHole", 31},
                                              {"CPipeLine", 32},
                                              {"CSceneLayer", 33},
                                              {"CFeatureLayer", 34},
                                              {"ParticleEffect", 35},
                                              {"CEllipsoid", 36},
                                              {"CImageryLayer", 37},
                                              {"CGroup", 255},
                                              {"CInfoTreeItem", 0}};
    for (Node &node : EveryNodeClass()) {
        auto it = codes.find(node.name);
        // Names without an entry are skipped, which applies to CDrawHelperAxis and
        // CRenderablePrimitive.
        if (it != codes.end()) {
            EXPECT_EQ(it->second, node.item->GetType()) << node.name;
        }
    }
    // A circle is a regular polygon with a flag, not a class of its own: the same class reports 4
    // in the table above and 5 once the flag is set.
    CRegularPolygon circle;
    circle.SetIsCircle();
    EXPECT_EQ(5, circle.GetType());
}

} // namespace

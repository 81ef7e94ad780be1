/*
 * Checks that scene objects keep their data when they go through a group file, and that single
 * records have the expected byte layout. The file tests build objects under a group in the
 * information tree, save that group, load the file back under the root and compare what arrives
 * with what was set. A load adds a group for the file itself, so the saved group sits one level
 * further down and its objects one below that. The layout tests skip the tree and files: they
 * write one object through WriteVisitor into memory and look at sizes and offsets. Tests that
 * delete the original first must also run the window's deferred work before they load.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <cstring>

#include "ProjectTestSupport.h"
#include "RecordDressing.h"
#include "labels/ImageLabel.h"
#include "labels/Label.h"
#include "labels/OverlayLabel.h"
#include "labels/VideoLabel.h"
#include "models/CCharacter.h"
#include "models/CDynamicObject.h"
#include "models/CModel.h"
#include "models/CTerrainRoute.h"
#include "models/CTerrainVideo.h"
#include "models/ParticleEffect.h"
#include "primitives/C2DPolygon.h"
#include "primitives/C3DArrow.h"
#include "primitives/C3DPolygon.h"
#include "primitives/CArc.h"
#include "primitives/CArrow.h"
#include "primitives/CBox.h"
#include "primitives/CBuilding.h"
#include "primitives/CCone.h"
#include "primitives/CCylinder.h"
#include "primitives/CDrawArray.h"
#include "primitives/CEllipse.h"
#include "primitives/CEllipsoid.h"
#include "primitives/CPipeLine.h"
#include "primitives/CPolygonWater.h"
#include "primitives/CPolyline.h"
#include "primitives/CPyramid.h"
#include "primitives/CRectangle.h"
#include "primitives/CRegularPolygon.h"
#include "primitives/CSphere.h"
#include "primitives/CTerrainHole.h"
#include "primitives/CTerrainModifier.h"
#include "scene/CMemoryStream.h"
#include "scene/ProjectFile.h"
#include "scene/RecordReader.h"
#include "scene/WriteVisitor.h"

namespace {

// The shared dressing of the record tests.
using namespace test::records;

// A group holding one object of every record kind; returns its id.
std::string BuildEveryKind(ProjectTest &test, const std::string &parent,
                           const std::function<std::string(const std::string &)> &newGroup,
                           const std::function<void(const std::string &, CInfoTreeItem *)> &add) {
    // The tree is reached only through the two callbacks. Each object below is allocated here,
    // fully set up and then handed to add; this function deletes none of them.
    const std::string g = newGroup(parent);
    // Numbers the objects as they are dressed, and the number shows in their values. The circle
    // must stay first: the round-trip test expects "object 1", "tip 1" and an x of kBase.x + 1
    // from it.
    int n = 1;

    auto *circle = new CRegularPolygon();
    DressPrimitive(*circle, n++);
    circle->SetRadius(55.5);
    circle->SetNumberofSegments(36);
    circle->SetIsCircle();
    add(g, circle);

    auto *polygon = new C2DPolygon();
    DressPrimitive(*polygon, n++);
    // Gives a zigzag of four points: (0, 0), (10, 5), (20, 0) and (30, 5), each raised by 1.
    for (int i = 0; i < 4; ++i)
        polygon->AddWorldVertex(Offset(10.0 * i, 5.0 * (i % 2), 1.0));
    add(g, polygon);

    auto *spline = new CPolyline();
    DressPrimitive(*spline, n++);
    // The points lie at x 0, 100, 200 and y 0, 30, 120, so they are not on one straight line. The
    // last x of 200 is what the round-trip test looks for at the end of the curve.
    for (int i = 0; i < 3; ++i)
        spline->AddWorldVertex(Offset(100.0 * i, 30.0 * i * i, 2.0));
    spline->SetSpline(true);
    add(g, spline);

    auto *building = new CBuilding(20.0, HeightAbsolute, nullptr);
    DressPrimitive(*building, n++);
    // Walks round a 12 by 8 footprint: (0, 0), (12, 0), (12, 8), (0, 8). Four corners also mean
    // four side faces, which the loop further down relies on when it indexes them.
    for (int i = 0; i < 4; ++i)
        building->AddWorldVertex(Offset(i == 1 || i == 2 ? 12.0 : 0.0, i >= 2 ? 8.0 : 0.0, 0.0));
    building->SetHeight(33.0);
    building->SetBuildingStyle(BuildingTextured);
    building->SetRoofScaleX(2.0);
    building->SetRoofScaleY(3.0);
    building->SetRoofRotateAngle(15.0);
    building->SetRoofTilingMethod(TilingMetresPerTile);
    building->SetRoofStyle(RoofHipped);
    building->SetRooftopDeltaHeight(4.5);
    building->SetRoofFillType(FillColor);
    // The values differ from face to face, so a mix-up of faces shows. Face 3, for example, gets
    // scales 4.5 and 5.5 and the colour 0x112233 * 4 = 0x4488CC, which the round-trip test checks.
    for (int i = 0; i < 4; ++i) {
        CBuilding::CBuildingFace &face = building->GetSideFace(i);
        face.m_fillType = FillColor;
        face.m_color = 0x112233u * static_cast<uint32_t>(i + 1);
        face.m_scaleX = 1.5 + i;
        face.m_scaleY = 2.5 + i;
        face.m_tilingMethod = TilingMetresPerTile;
    }
    building->SetTerrainTextureOffset(1.25, -2.5);
    add(g, building);

    auto *rectangle = new CRectangle();
    DressPrimitive(*rectangle, n++);
    rectangle->SetObjectWidth(7.0);
    rectangle->SetObjectDepth(8.0);
    add(g, rectangle);

    auto *box = new CBox();
    DressPrimitive(*box, n++);
    box->SetObjectWidth(9.0);
    box->SetObjectDepth(10.0);
    box->SetHeight(11.0);
    add(g, box);

    auto *pyramid = new CPyramid();
    DressPrimitive(*pyramid, n++);
    pyramid->SetHeight(12.0);
    add(g, pyramid);

    auto *cylinder = new CCylinder();
    DressPrimitive(*cylinder, n++);
    cylinder->SetRadius(3.0);
    cylinder->SetNumberofSegments(12);
    cylinder->SetHeight(13.0);
    add(g, cylinder);

    auto *cone = new CCone();
    DressPrimitive(*cone, n++);
    cone->SetHeight(14.0);
    add(g, cone);

    auto *arc = new CArc();
    DressPrimitive(*arc, n++);
    arc->SetRadius2(15.0);
    arc->SetStartAngle(0.5);
    arc->SetEndAngle(2.5);
    add(g, arc);

    auto *pipe = new CPipeLine();
    DressPrimitive(*pipe, n++);
    pipe->SetEndEP(Offset(500.0, 0.0, 0.0));
    pipe->SetStartOffset(1.0);
    pipe->SetEndOffset(2.0);
    add(g, pipe);

    auto *arrow = new C3DArrow();
    DressPrimitive(*arrow, n++);
    arrow->SetLength(40.0);
    arrow->SetStyle(1);
    arrow->SetHeight(5.0);
    add(g, arrow);

    auto *ellipsoid = new CEllipsoid();
    DressPrimitive(*ellipsoid, n++);
    ellipsoid->SetRadius(6.0);
    ellipsoid->SetSegmentDensity(20);
    ellipsoid->SetSphereStyle(SphereUpperHalf);
    ellipsoid->SetRadius2(7.0);
    ellipsoid->SetRadius3(8.0);
    add(g, ellipsoid);

    // Numbered apart, so the objects after them keep their numbers.
    auto *ellipse = new CEllipse();
    DressPrimitive(*ellipse, 90);
    ellipse->SetRadius(16.0);
    // The negative radius has to come back with its sign; the round-trip test expects exactly -17.
    ellipse->SetRadius2(-17.0);
    add(g, ellipse);

    auto *flatArrow = new CArrow();
    DressPrimitive(*flatArrow, 91);
    flatArrow->SetLength(60.0);
    flatArrow->SetStyle(4);
    add(g, flatArrow);

    auto *modifier = new CTerrainModifier();
    DressPrimitive(*modifier, n++);
    modifier->AddWorldVertex(Offset(0, 0, 0));
    modifier->AddWorldVertex(Offset(5, 0, 0));
    modifier->AddWorldVertex(Offset(0, 5, 0));
    modifier->SetElevationBehavior(ElevationLowerOnly);
    modifier->SetFlat(false);
    modifier->SetFeather(3.5);
    add(g, modifier);

    auto *hole = new CTerrainHole();
    DressPrimitive(*hole, n++);
    hole->AddWorldVertex(Offset(1, 1, 0));
    add(g, hole);

    auto *water = new CPolygonWater();
    DressPrimitive(*water, n++);
    add(g, water);

    auto *model = new CModel();
    Dress(*model, n++);
    model->SetScaleFactor(2.5);
    model->SetFlipTexture(true);
    model->SetModelType(ModelTypeAnimated);
    add(g, model);

    auto *mover = new CDynamicObject();
    Dress(*mover, n++);
    mover->SetMotionStyle(static_cast<DynamicMotionStyle>(2));
    mover->SetDynamicType(DynamicShowsTextLabel);
    mover->SetText(L"truck");
    mover->SetFontName(L"Arial");
    mover->SetFontSize(14);
    mover->SetFontStyle(1);
    mover->SetScaleFactor(3.0);
    mover->SetTurnSpeedRadians(0.5);
    mover->SetCircularRout(true);
    // Five waypoints, of which the round-trip test reads the last one, index 4, and expects a
    // speed of 14 there.
    AppendWaypoints(*mover, 5);
    add(g, mover);

    auto *character = new CCharacter();
    Dress(*character, n++);
    add(g, character);

    auto *label = new Label();
    Dress(*label, n++);
    DressLabel(*label);
    add(g, label);

    auto *imageLabel = new ImageLabel();
    Dress(*imageLabel, n++);
    _ImageLabelStruct imageInfo;
    imageInfo.alpha = 0.5;
    imageInfo.orientationMode = 2;
    imageLabel->SetLabelInfo(imageInfo);
    imageLabel->SetBasicData(1, 2, 3, HeightClampToGround);
    add(g, imageLabel);

    auto *videoLabel = new VideoLabel();
    Dress(*videoLabel, n++);
    videoLabel->SetVolume(42);
    videoLabel->SetMute(true);
    videoLabel->SetPlayVideoOnStartup(true);
    add(g, videoLabel);

    // The overlay, the route and the location are set up by hand and take no number from n, so the
    // video that follows the first two continues the count of the video label.
    auto *overlay = new OverlayLabel();
    overlay->SetDescription(L"overlay");
    overlay->setText(L"HUD");
    overlay->setFontName(L"Arial");
    overlay->setFontSize(12);
    overlay->setImageFileName(L"C:\\images\\logo.png");
    overlay->setColor(0xFF00FF00u);
    overlay->setAlpha(0.5f);
    overlay->setX(10.0f);
    overlay->setY(580.0f);
    overlay->setRotation(45.0f);
    add(g, overlay);

    auto *route = new CTerrainRoute();
    route->SetDescription(L"route");
    route->SetAutoRepeate(2);
    route->SetUseSpeed(true);
    route->SetCurrentWaypoint(1);
    AppendRouteWaypoints(*route);
    add(g, route);

    auto *video = new CTerrainVideo();
    Dress(*video, n++);
    video->SetUseTelemetry(true);
    video->SetProjectionFieldOfView(40.0);
    video->SetVideoOpacity(0.8);
    video->SetProjectorLength(120.0);
    video->SetVolume(7);
    add(g, video);

    // Three points, a second list of three entries and an empty third array. The empty array is a
    // case of its own: it is written as a count of 0 and must come back empty.
    auto *drawArray = new CDrawArray({Offset(0, 0, 0), Offset(1, 0, 0), Offset(0, 1, 0)}, {0, 1, 2},
                                     {}, 4, L"mesh");
    Dress(*drawArray, n++);
    add(g, drawArray);

    auto *effect = new ParticleEffect();
    Dress(*effect, n++);
    effect->setWindDirection(90.0);
    effect->setWindForce(3.0);
    effect->setEmitterType(EmitterEllipsoid);
    effect->setEmitterHalfWidth(1.0);
    effect->setEmitterHalfDepth(2.0);
    effect->setEmitterHalfHeight(3.0);
    effect->setEmittionRate(50.0);
    effect->setParticleColorBirth(0xFFFF0000u);
    effect->emitterStart(1234.0);
    effect->setEmitterOrientation(45.0, 10.0);
    effect->enableAffector(AffectorForce);
    // The setters and the direct writes below fill different slots of the affector list: force is
    // slot 0, acceleration slot 1 and wind slot 2. Their values differ (1, -9.8 and 5 are the ones
    // checked later), so a record read into the wrong slot is noticed.
    effect->setForceAffectorParameter(1.0, 2.0, 3.0);
    effect->setAccelAffectorParameter(0.0, 0.0, -9.8);
    effect->getAffectors()[2].parameters[0] = 5.0;
    effect->getAffectors()[2].firstFlag = true;
    effect->getParticleSystem().density = 2.0f;
    effect->getParticleSystem().widthDeath = 4.0;
    add(g, effect);

    auto *location = new CLocation();
    location->SetDescription(L"place");
    location->SetPosition(Offset(-5, -5, -5));
    add(g, location);

    // A group inside the group, so that nesting goes through the file as well. The searches by
    // type in the round-trip test look at direct children and do not reach these two objects; the
    // comparison of the two files covers them.
    const std::string inner = newGroup(g);
    auto *sphere = new CSphere();
    DressPrimitive(*sphere, n++);
    sphere->SetRadius(9.0);
    add(inner, sphere);
    auto *polygon3d = new C3DPolygon();
    DressPrimitive(*polygon3d, n++);
    polygon3d->AddWorldVertex(Offset(0, 0, 0));
    polygon3d->SetHeight(25.0);
    add(inner, polygon3d);
    (void)test;
    return g;
}

// Fixture for the tests that need the full set of objects or search loaded ones by type code.
class ProjectRecordsTest : public ProjectTest {
protected:
    // Builds the full set under the root and returns the group's id. The lambdas capture this,
    // which lets the free function use the fixture's NewGroup and Add.
    std::string BuildGroup() {
        return BuildEveryKind(
            *this, CInformationTree::GetRootID(),
            [this](const std::string &parent) { return NewGroup(parent, L"all kinds"); },
            [this](const std::string &group, CInfoTreeItem *item) { Add(group, item); });
    }
    // Returns the first direct child with the given type code, so with two objects of one kind the
    // later one is not reached. The result is null if no child has the code, or if the child found
    // is not a T; callers assert on it before use.
    template <class T> T *FindOfType(const std::string &groupId, uint8_t type) {
        for (CInfoTreeItem *item : ChildrenOf(groupId))
            if (item->GetType() == type)
                return dynamic_cast<T *>(item);
        return nullptr;
    }
};

// Saves the group, deletes it, loads it and saves it again. Equal files prove that reading loses
// nothing the writer puts out, but a field the writer leaves out would be missing from both, hence
// the checks of single values afterwards.
TEST_F(ProjectRecordsTest, EveryRecordKindSurvivesSaveLoadSaveByteForByte) {
    const std::string group = BuildGroup();
    const std::vector<CInfoTreeItem *> originals = ChildrenOf(group);
    // The ids are copied as strings while the objects still exist. After the delete the pointers
    // in originals must not be followed, and nothing below does so.
    std::vector<std::string> originalIds;
    for (CInfoTreeItem *item : originals)
        originalIds.push_back(item->GetID());
    ASSERT_TRUE(CInformationTree::SaveGroup(Window(), PathOf("a.tqx"), L"pw", group));

    // With the originals gone, the stored ids are free and come back.
    ASSERT_TRUE(CInformationTree::DeleteItem(Window(), group));
    // Runs the work the delete has put off before the file is read, so that the old objects no
    // longer stand in the way of the stored ids.
    window.registry.ProcessDeferred();
    ASSERT_TRUE(CInformationTree::LoadGroup(Window(), PathOf("a.tqx"), L"pw",
                                            CInformationTree::GetRootID()));
    // The load appends its file group to the root's children, so it is the last one. Its single
    // child is the group that was saved, under its old id.
    const std::string fileGroup = LastChildId(CInformationTree::GetRootID());
    const std::vector<CInfoTreeItem *> loadedTop = ChildrenOf(fileGroup);
    ASSERT_EQ(loadedTop.size(), 1u);
    EXPECT_EQ(loadedTop[0]->GetID(), group);
    const std::string loaded = loadedTop[0]->GetID();
    const std::vector<CInfoTreeItem *> children = ChildrenOf(loaded);
    ASSERT_EQ(children.size(), originalIds.size());
    // Position matters here as well as identity: child i must have the id that original i had, so
    // the order of the children is checked too.
    for (size_t i = 0; i < children.size(); ++i)
        EXPECT_EQ(children[i]->GetID(), originalIds[i]) << i;

    // Saves the inner group, not the file group around it. The outer one would add a level that
    // a.tqx does not have, and the files would differ.
    ASSERT_TRUE(CInformationTree::SaveGroup(Window(), PathOf("b.tqx"), L"pw", loaded));
    const std::vector<uint8_t> first = ReadBytes(PathOf("a.tqx"));
    const std::vector<uint8_t> second = ReadBytes(PathOf("b.tqx"));
    // Guards the comparison below, since two empty or nearly empty files would be equal too.
    ASSERT_GT(first.size(), 1000u);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(ResPacker::instance().GetErrorInfo().empty());

    // Spot checks of values the byte comparison cannot tell apart from
    // fields that were never written.
    auto *circle = FindOfType<CRegularPolygon>(loaded, 5);
    ASSERT_NE(circle, nullptr);
    EXPECT_TRUE(circle->GetIsCircle());
    EXPECT_EQ(circle->GetNumberofSegments(), 36);
    EXPECT_NEAR(circle->GetPosition().x, kBase.x + 1, 1e-6);
    EXPECT_EQ(circle->GetDescription(), L"object 1");
    EXPECT_EQ(circle->GetToolTipText(), L"tip 1");
    EXPECT_EQ(circle->GetLineStyle(), 0xF0F1u);

    // Shapes come back with their dimension, and only flat ones with a wide
    // border.
    struct Shape {
        uint8_t type, dimension;
    } shapes[] = {{3, 2}, {5, 2}, {8, 3}, {9, 3}, {10, 3}, {11, 3}, {12, 2},
                  {13, 2}, {14, 2}, {15, 3}, {32, 3}, {36, 3}};
    // One loop serves these shapes because the search casts to their common base. The code is
    // turned into an int for the messages, as a uint8_t would be printed as a character.
    for (const Shape &s : shapes) {
        auto *shape = FindOfType<CRenderablePrimitive>(loaded, s.type);
        ASSERT_NE(shape, nullptr) << int(s.type);
        EXPECT_EQ(shape->GetAttribute(), s.dimension) << int(s.type);
        EXPECT_EQ(shape->GetWideBorder() != nullptr, s.dimension == 2) << int(s.type);
    }
    auto *ellipse = FindOfType<CEllipse>(loaded, 12);
    ASSERT_NE(ellipse, nullptr);
    EXPECT_EQ(ellipse->GetRadius2(), -17.0);
    auto *flatArrow = FindOfType<CArrow>(loaded, 14);
    ASSERT_NE(flatArrow, nullptr);
    EXPECT_EQ(flatArrow->GetStyle(), 4);
    EXPECT_EQ(flatArrow->GetLength(), 60.0);

    auto *spline = FindOfType<CPolyline>(loaded, 1);
    ASSERT_NE(spline, nullptr);
    EXPECT_TRUE(spline->GetSpline());
    EXPECT_EQ(spline->GetNumofVertices(), 3);
    spline->RebuildIfDirty();
    // Three control points make two spans of ten steps each, plus the end point: 2 * 10 + 1 = 21.
    // Index 20 is therefore the last control point, the one placed at x offset 200. The ring is
    // built on demand, so RebuildIfDirty has to come first.
    ASSERT_EQ(spline->GetWorldRing().size(), 21u);
    EXPECT_NEAR(spline->GetWorldRing()[20].x, kBase.x + 200.0, 1e-6);

    auto *building = FindOfType<CBuilding>(loaded, 7);
    ASSERT_NE(building, nullptr);
    ASSERT_EQ(building->GetSideFaces().size(), 4u);
    EXPECT_EQ(building->GetSideFaces()[3].m_color, 0x112233u * 4);
    EXPECT_EQ(building->GetRoofStyle(), RoofHipped);

    auto *label = FindOfType<Label>(loaded, 18);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetLabelInfo().fontName, L"Arial");
    EXPECT_EQ(label->GetLabelInfo().text, L"Hello");
    EXPECT_EQ(label->GetLabelInfo().orientationMode, 3);
    double x, y, z;
    HeightStyleCode style;
    label->GetBasicData(x, y, z, style);
    EXPECT_EQ(style, HeightRelativeToGround);

    auto *mover = FindOfType<CDynamicObject>(loaded, 23);
    ASSERT_NE(mover, nullptr);
    ASSERT_EQ(mover->GetNumberOfWaypoint(), 5);
    EXPECT_DOUBLE_EQ(mover->GetWaypoints()[4].speed, 14.0);
    EXPECT_EQ(mover->GetCurrentWaypoint(), 0);
    // The speed was set in radians and the getter answers in degrees: 0.5 * 180 / pi is about
    // 28.65.
    EXPECT_NEAR(mover->GetTurnSpeed(), 0.5 * 180.0 / 3.14159265358979323846, 1e-9);

    auto *effect = FindOfType<ParticleEffect>(loaded, 35);
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->getAffectors().size(), 3u);
    EXPECT_EQ(effect->getAffectors()[1].parameters[2], -9.8);
    // The wind's own values come back to the wind, not to the force.
    EXPECT_EQ(effect->getAffectors()[2].parameters[0], 5.0);
    EXPECT_EQ(effect->getAffectors()[0].parameters[0], 1.0);
    EXPECT_EQ(effect->getEmitterType(), EmitterEllipsoid);

    auto *drawArray = FindOfType<CDrawArray>(loaded, 25);
    ASSERT_NE(drawArray, nullptr);
    EXPECT_EQ(drawArray->GetVertexArray().size(), 3u);
    EXPECT_TRUE(drawArray->GetThirdArray().empty());
    EXPECT_EQ(drawArray->GetStyle(), 4);

    auto *route = FindOfType<CTerrainRoute>(loaded, 21);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->GetNumberOfWaypoints(), 3);
    EXPECT_EQ(route->GetWaypoints()[2].name, L"wp2");
}

// Saves and loads a label whose font name and text were set explicitly, and expects the same two
// strings back instead of defaults filled in by the reader.
TEST_F(ProjectRecordsTest, LabelWithoutFontNameReadsBackWithoutOne) {
    const std::string group = NewGroup();
    auto *label = Add(group, new Label());
    _LabelStruct info;
    info.fontName = L"";
    info.text = L"";
    label->SetLabelInfo(info);
    ASSERT_TRUE(CInformationTree::SaveGroup(Window(), PathOf("l.tqx"), L"", group));
    ASSERT_TRUE(
        CInformationTree::LoadGroup(Window(), PathOf("l.tqx"), L"", CInformationTree::GetRootID()));
    // The original group is still in the tree, so the loaded copy is found as the last child of
    // the root. The id of the original would lead back to the object that was never saved and
    // loaded.
    const std::vector<CInfoTreeItem *> top = ChildrenOf(LastChildId(CInformationTree::GetRootID()));
    ASSERT_EQ(top.size(), 1u);
    const std::vector<CInfoTreeItem *> loaded = ChildrenOf(top[0]->GetID());
    ASSERT_EQ(loaded.size(), 1u);
    auto *back = dynamic_cast<Label *>(loaded[0]);
    ASSERT_NE(back, nullptr);
    // The stored empty name stands: drawing falls back to the default face.
    EXPECT_EQ(back->GetLabelInfo().fontName, L"");
    EXPECT_EQ(back->GetLabelInfo().text, L"");
}

// The record holds no visible mask: a label read back gets the factory's,
// so the window's overlay pass shows it again (a new object has mask 0).
TEST_F(ProjectRecordsTest, AnOverlayLabelReadBackIsShownAgain) {
    const std::string group = NewGroup();
    auto *overlay = Add(group, new OverlayLabel());
    overlay->setVisibleMask(OverlayLabel::kShownMask);
    overlay->setText(L"panel");
    ASSERT_TRUE(CInformationTree::SaveGroup(Window(), PathOf("o.tqx"), L"", group));
    ASSERT_TRUE(
        CInformationTree::LoadGroup(Window(), PathOf("o.tqx"), L"", CInformationTree::GetRootID()));
    const std::vector<CInfoTreeItem *> top = ChildrenOf(LastChildId(CInformationTree::GetRootID()));
    ASSERT_EQ(top.size(), 1u);
    const std::vector<CInfoTreeItem *> loaded = ChildrenOf(top[0]->GetID());
    ASSERT_EQ(loaded.size(), 1u);
    auto *back = dynamic_cast<OverlayLabel *>(loaded[0]);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getText(), L"panel");
    EXPECT_EQ(back->getVisibleMask(), 0xF0);
}

// The bytes of one record, as the writer makes it at a version.
std::vector<uint8_t> RecordBytes(CInfoTreeItem &item, uint32_t version) {
    // The item chooses the matching visit method through accept, and the visitor appends to the
    // stream, so Tell() is then the length of the record. The bytes are copied out because the
    // stream ends with this function. Writing can change the item: a spline that is out of date
    // gets rebuilt.
    CMemoryStream stream;
    WriteVisitor visitor(stream, version);
    item.accept(visitor);
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.Tell());
}

// Fixes where the type code and the last fields of four records lie. The tails are measured from
// the end, so the parts shared by the kinds can have any length. Values are taken out with memcpy
// because an offset in a byte buffer need not be aligned for an int or a double.
TEST_F(ProjectRecordsTest, RecordLayoutOfShapes) {
    CPolyline spline;
    for (int i = 0; i < 3; ++i)
        spline.AddWorldVertex(Offset(100.0 * i, 0, 0));
    spline.SetSpline(true);
    CRegularPolygon circle;
    circle.SetIsCircle();
    CDrawArray drawArray({Offset(0, 0, 0)}, {}, {}, 1, nullptr);
    ParticleEffect effect;

    // Type, and the tail of each record behind the shared parts.
    const std::vector<uint8_t> splineBytes = RecordBytes(spline, 10);
    int32_t type = 0;
    std::memcpy(&type, splineBytes.data(), 4);
    EXPECT_EQ(type, 1);
    // vertex count 3, three vertices, the spline byte
    const size_t tail = 4 + 3 * 24 + 1;
    int32_t count = 0;
    std::memcpy(&count, splineBytes.data() + splineBytes.size() - tail, 4);
    EXPECT_EQ(count, 3);
    double x = 0;
    std::memcpy(&x, splineBytes.data() + splineBytes.size() - tail + 4 + 2 * 24, 8);
    EXPECT_EQ(x, kBase.x + 200.0);
    EXPECT_EQ(splineBytes.back(), 1);

    const std::vector<uint8_t> circleBytes = RecordBytes(circle, 10);
    std::memcpy(&type, circleBytes.data(), 4);
    EXPECT_EQ(type, 5);
    EXPECT_EQ(circleBytes.back(), 1);

    // A draw array without a third array: count 0, then only the style.
    const std::vector<uint8_t> arrayBytes = RecordBytes(drawArray, 10);
    // The last five bytes are the 4-byte count and the one-byte style, so the count starts at size
    // - 5.
    std::memcpy(&count, arrayBytes.data() + arrayBytes.size() - 5, 4);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(arrayBytes.back(), 1);

    // The particle effect's affector kinds 0, 10, 50 in order.
    const std::vector<uint8_t> effectBytes = RecordBytes(effect, 10);
    // The record ends with the particle system, 12 + 8 + 32 + 4 + 4 + 4 + 24 = 88 bytes, and
    // before it lie three affectors of 36 bytes, 108 together. The first affector thus starts 196
    // bytes before the end. A field added to either part has to be added to these sums.
    const size_t systemBytes = 4 * 3 + 8 + 8 * 4 + 4 + 4 + 4 + 24;
    const size_t affectorBytes = 3 * (4 + 4 + 4 + 24);
    const uint8_t *affectors =
        effectBytes.data() + effectBytes.size() - systemBytes - affectorBytes;
    std::vector<int32_t> kinds;
    for (int i = 0; i < 3; ++i) {
        // Each affector begins with its kind, so the kinds are 36 bytes apart.
        std::memcpy(&count, affectors + i * 36, 4);
        kinds.push_back(count);
    }
    EXPECT_EQ(kinds, (std::vector<int32_t>{0, 10, 50}));
}

// Writes the same box at several versions and checks how many bytes each older version leaves out.
// The tooltip needs a known text, as its length is part of the expected difference.
TEST_F(ProjectRecordsTest, VersionGatesOfTheSharedParts) {
    CBox box;
    box.SetToolTipText(L"tip");
    // expectedSize is the number of bytes missing compared with version 10, not the size of the
    // record. The losses add up going down: 2 for the attachment flags, 10 for the tooltip "tip"
    // and 8 for the viewing distance, so version 2 is 20 bytes shorter. For a box, going from 5 to
    // 4 changes no size.
    struct Case {
        uint32_t version;
        size_t expectedSize;
    } cases[] = {
        // item part with viewing distance (v > 2), height style in the location
        // part (v > 4), tooltip (v > 5), attachment flags (v > 6)
        {10, 0}, {7, 0}, {6, 2}, {5, 2 + 10}, {4, 2 + 10}, {2, 2 + 10 + 8},
    };
    // Version 10 is the reference, so the test does not depend on the absolute size of a box
    // record.
    const size_t full = RecordBytes(box, 10).size();
    for (const Case &c : cases)
        EXPECT_EQ(RecordBytes(box, c.version).size(), full - c.expectedSize) << c.version;
}

// A spline's ring holds the points of the curve, but the record must hold only the control points.
// The test writes a spline whose ring is out of date and compares the stored vertices with the
// ring as it stands after the write.
TEST_F(ProjectRecordsTest, SplinesWriteTheirControlPointsFreshlyRebuilt) {
    CPolyline spline;
    spline.AddVertex(10.0, 20.0, 0.0, CPolyline::kNoRebuild);
    spline.AddVertex(10.01, 20.02, 5.0, CPolyline::kNoRebuild);
    spline.AddVertex(10.03, 20.0, 9.0, 0);
    spline.SetSpline(true);
    // Not rebuilt since the edit: the writer rebuilds first.
    const std::vector<uint8_t> bytes = RecordBytes(spline, 10);
    ASSERT_EQ(spline.GetWorldRing().size(), 21u);
    // An offset from the front of the record to the vertex count. The vertices follow 4 bytes
    // later, 24 bytes each, with x, y and z at +4, +12 and +20 for the first one.
    const size_t tail = bytes.size() - (4 + 3 * 24 + 1);
    int32_t count = 0;
    std::memcpy(&count, bytes.data() + tail, 4);
    EXPECT_EQ(count, 3);
    for (int i = 0; i < 3; ++i) {
        kmt::Vector3D v;
        std::memcpy(&v.x, bytes.data() + tail + 4 + 24 * size_t(i), 8);
        std::memcpy(&v.y, bytes.data() + tail + 12 + 24 * size_t(i), 8);
        std::memcpy(&v.z, bytes.data() + tail + 20 + 24 * size_t(i), 8);
        // With ten steps per span the control points are the ring entries 0, 10 and 20. The
        // comparison is exact, since the same doubles are written that the ring holds.
        EXPECT_EQ(v, spline.GetWorldRing()[size_t(10 * i)]) << i;
    }
}

TEST_F(ProjectRecordsTest, ALineOverTheGroundReadsBackItsHeightsAndStyle) {
    // Set before the line is made, so that the ground is already at 50 whenever the line's heights
    // are resolved, both for the original and for the loaded copy.
    window.groundHeight = 50.0;
    const std::string group = NewGroup(CInformationTree::GetRootID(), L"line");
    auto *line = new CPolyline({}, 0xFF, HeightRelativeToGround, L"");
    line->AddVertex(10.0, 20.0, 10.0, CPolyline::kNoRebuild);
    line->AddVertex(10.01, 20.0, 20.0, 0);
    Add(group, line);
    ASSERT_TRUE(CInformationTree::SaveGroup(Window(), PathOf("g.tqx"), L"", group));
    ASSERT_TRUE(CInformationTree::LoadGroup(Window(), PathOf("g.tqx"), L"",
                                            CInformationTree::GetRootID()));
    const std::vector<CInfoTreeItem *> top = ChildrenOf(LastChildId(CInformationTree::GetRootID()));
    ASSERT_EQ(top.size(), 1u);
    const std::vector<CInfoTreeItem *> loaded = ChildrenOf(top[0]->GetID());
    ASSERT_EQ(loaded.size(), 1u);
    auto *back = dynamic_cast<CPolyline *>(loaded[0]);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetHeightStyle(), HeightRelativeToGround);
    double x, y, z;
    ASSERT_TRUE(back->GetVertex(0, x, y, z));
    // The height comes back relative to the ground, as it was entered. An absolute value would be
    // 60 here and 70 for the second vertex.
    EXPECT_NEAR(z, 10.0, 1e-6);
    ASSERT_TRUE(back->GetVertex(1, x, y, z));
    EXPECT_NEAR(z, 20.0, 1e-6);
    // The ring, unlike GetVertex, holds the resolved position: ground 50 plus the vertex's own 20
    // gives 70 above the 6378137 radius.
    EXPECT_NEAR(back->GetWorldRing()[1].Length() - 6378137.0, 70.0, 1e-6);
}

} // namespace

namespace {

// The polyline family's records (codes 1, 2, 6 and 20) as a group file reads
// back kind by kind with its vertices. With ORBELUNE_FUZZ_SEED_DIR set, the
// file is also copied there as "polyline-family.tqx": the project-file fuzz
// target's seed of these codes is made so.
class PolylineFamilyRecords : public ProjectTest {};

// Sends four kinds derived from CPolyline through one file and checks type code, order and vertex
// count of each. The originals are deleted before the load, so the objects examined can only come
// from the file.
TEST_F(PolylineFamilyRecords, GroupOfEveryPolylineKindReadsBack) {
    const std::string group = NewGroup(CInformationTree::GetRootID(), L"polylines");
    auto *line = Add(group, new CPolyline());
    line->SetHeightStyle(HeightAbsolute);
    // Gives the points (10, 44, 0), (10.01, 44.002, 5) and (10.02, 44.008, 10), which bend
    // slightly, so the spline is a real curve.
    for (int i = 0; i < 3; ++i)
        line->AddVertex(10.0 + 0.01 * i, 44.0 + 0.002 * i * i, 5.0 * i, 0);
    line->SetSpline(true);
    auto *polygon = Add(group, new C2DPolygon());
    polygon->SetHeightStyle(HeightRelativeToGround);
    // The first element names std::pair so that the type of the braced list can be deduced; the
    // bare braces after it are converted to that type. The lists below work the same way.
    for (const auto &[x, y] : {std::pair{10.0, 44.0}, {10.01, 44.0}, {10.0, 44.01}})
        polygon->AddVertex(x, y, 2.0, 0);
    auto *prism = Add(group, new C3DPolygon());
    for (const auto &[x, y] : {std::pair{10.0, 44.0}, {10.01, 44.0}, {10.01, 44.01}, {10.0, 44.01}})
        prism->AddVertex(x, y, 0.0, 0);
    prism->SetHeight(10.0);
    auto *water = Add(group, new CPolygonWater());
    for (const auto &[x, y] : {std::pair{10.0, 44.0}, {10.02, 44.0}, {10.01, 44.02}})
        water->AddVertex(x, y, 1.0, 0);
    ASSERT_TRUE(CInformationTree::SaveGroup(Window(), PathOf("polylines.tqx"), L"", group));
    // getenv returns null when the variable is not set, and the copy is then skipped. The bytes
    // come from the file just saved, so the seed is the very file this test goes on to load.
    if (const char *seeds = std::getenv("ORBELUNE_FUZZ_SEED_DIR"))
        WriteBytes((std::filesystem::path(seeds) / "polyline-family.tqx").wstring(),
                   ReadBytes(PathOf("polylines.tqx")));

    ASSERT_TRUE(CInformationTree::DeleteItem(Window(), group));
    window.registry.ProcessDeferred();
    ASSERT_TRUE(CInformationTree::LoadGroup(Window(), PathOf("polylines.tqx"), L"",
                                            CInformationTree::GetRootID()));
    const std::vector<CInfoTreeItem *> top = ChildrenOf(LastChildId(CInformationTree::GetRootID()));
    ASSERT_EQ(top.size(), 1u);
    const std::vector<CInfoTreeItem *> children = ChildrenOf(top[0]->GetID());
    // Pairs of type code and vertex count, in the order in which the objects were added. A new
    // kind added above needs its entry at the same place here.
    const std::vector<std::pair<uint8_t, int>> expected{{1, 3}, {2, 3}, {6, 4}, {20, 3}};
    ASSERT_EQ(children.size(), expected.size());
    for (size_t i = 0; i < children.size(); ++i) {
        EXPECT_EQ(children[i]->GetType(), expected[i].first) << i;
        auto *loaded = dynamic_cast<CPolyline *>(children[i]);
        ASSERT_NE(loaded, nullptr) << i;
        EXPECT_EQ(loaded->GetNumofVertices(), expected[i].second) << i;
    }
}

} // namespace

namespace {

// Terrain holes and modifiers (codes 31 and 30) as a group file reads them
// back. With ORBELUNE_FUZZ_SEED_DIR set, the file is also copied there as
// "holes-and-modifiers.tqx", the project-file fuzz target's seed of these
// codes.
class HoleAndModifierRecords : public ProjectTest {};

// Checks the set values of a hole and a modifier after a round trip, along with some that the test
// leaves to the classes themselves, such as the height styles.
TEST_F(HoleAndModifierRecords, GroupOfHolesAndModifiersReadsBack) {
    const std::string group = NewGroup(CInformationTree::GetRootID(), L"ground works");
    // Both objects share these corners. Two lie at height 50 and two at 60, which leads to the
    // altitude of 55 expected at the end.
    const std::vector<kmt::Vector3D> square{{10, 44, 50}, {10.01, 44, 50}, {10.01, 44.01, 60},
                                            {10, 44.01, 60}};
    auto *hole = Add(group, new CTerrainHole());
    ASSERT_TRUE(hole->AddVertices(square));
    hole->SetFgColor(0x0000FF);
    hole->SetFgAlpha(1.0);
    hole->SetLineWidth(5.0);
    auto *modifier = Add(group, new CTerrainModifier());
    ASSERT_TRUE(modifier->AddVertices(square));
    modifier->SetElevationBehavior(ElevationLowerOnly);
    modifier->SetFlat(false);
    modifier->SetFeather(3.5);
    ASSERT_TRUE(CInformationTree::SaveGroup(Window(), PathOf("works.tqx"), L"", group));
    if (const char *seeds = std::getenv("ORBELUNE_FUZZ_SEED_DIR"))
        WriteBytes((std::filesystem::path(seeds) / "holes-and-modifiers.tqx").wstring(),
                   ReadBytes(PathOf("works.tqx")));

    ASSERT_TRUE(CInformationTree::DeleteItem(Window(), group));
    window.registry.ProcessDeferred();
    ASSERT_TRUE(CInformationTree::LoadGroup(Window(), PathOf("works.tqx"), L"",
                                            CInformationTree::GetRootID()));
    const std::vector<CInfoTreeItem *> top = ChildrenOf(LastChildId(CInformationTree::GetRootID()));
    ASSERT_EQ(top.size(), 1u);
    const std::vector<CInfoTreeItem *> children = ChildrenOf(top[0]->GetID());
    ASSERT_EQ(children.size(), 2u);
    // The casts by index rely on the load keeping the order of adding: hole first, modifier
    // second.
    auto *loadedHole = dynamic_cast<CTerrainHole *>(children[0]);
    ASSERT_NE(loadedHole, nullptr);
    EXPECT_EQ(4, loadedHole->GetNumofVertices());
    // No height style was set above. The hole must come back clamped to the ground although its
    // corners carry heights, while the modifier below is absolute.
    EXPECT_EQ(HeightClampToGround, loadedHole->GetHeightStyle());
    EXPECT_EQ(0x0000FFu, loadedHole->GetFgColor());
    EXPECT_EQ(1.0, loadedHole->GetFgAlpha());
    EXPECT_EQ(5.0, loadedHole->GetLineWidth());
    // The background colour and its alpha were not set here either, so these are the hole's own
    // values; the foreground ones above are those the test chose.
    EXPECT_EQ(0x646464u, loadedHole->GetBgColor());
    EXPECT_EQ(0.0, loadedHole->GetBgAlpha());
    auto *loadedModifier = dynamic_cast<CTerrainModifier *>(children[1]);
    ASSERT_NE(loadedModifier, nullptr);
    EXPECT_EQ(4, loadedModifier->GetNumofVertices());
    EXPECT_EQ(HeightAbsolute, loadedModifier->GetHeightStyle());
    EXPECT_EQ(ElevationLowerOnly, loadedModifier->GetElevationBehavior());
    EXPECT_FALSE(loadedModifier->GetFlat());
    EXPECT_EQ(3.5, loadedModifier->GetFeather());
    // The mean of the corner heights: (50 + 50 + 60 + 60) / 4 = 55. It is compared with a
    // tolerance because it is computed, while the feather is expected back exactly as it was set.
    EXPECT_NEAR(55.0, loadedModifier->GetAltitude(), 1e-6);
}

} // namespace

// The stored bytes of every kind the factory makes, held in golden group
// files written once by the engine: each file must read back into the object
// it was written from and be written again byte for byte, so that a change
// to how records are read or written keeps every file before and after it.
//
// With ORBELUNE_WRITE_RECORD_GOLDENS=1 the test writes the files into
// tests/scene/data/records instead (done once, when a kind is added).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ProjectTestSupport.h"
#include "RecordDressing.h"
#include "labels/ImageLabel.h"
#include "labels/Label.h"
#include "labels/OverlayLabel.h"
#include "labels/VideoLabel.h"
#include "models/CDynamicObject.h"
#include "models/CModel.h"
#include "models/CTerrainRoute.h"
#include "models/CTerrainVideo.h"
#include "models/ParticleEffect.h"
#include "primitives/C3DArrow.h"
#include "primitives/CArc.h"
#include "primitives/CArrow.h"
#include "primitives/CBox.h"
#include "primitives/CBuilding.h"
#include "primitives/CCylinder.h"
#include "primitives/CDrawArray.h"
#include "primitives/CEllipse.h"
#include "primitives/CEllipsoid.h"
#include "primitives/CPipeLine.h"
#include "primitives/CPolyline.h"
#include "primitives/CRectangle.h"
#include "primitives/CRegularPolygon.h"
#include "primitives/CSphere.h"
#include "primitives/CTerrainModifier.h"
#include "scene/CLocation.h"
#include "scene/CMemoryStream.h"
#include "scene/ObjectKind.h"
#include "scene/ProjectFile.h"
#include "scene/SceneLock.h"
#include "scene/WriteVisitor.h"
#include "support/ItemRecord.h"

namespace {

// The shared dressing of the record tests.
using namespace test::records;

// Fixed ids keep the files the same from one writing to the next.
MyGUID FixedId(uint8_t code, bool group) {
    char text[40];
    std::snprintf(text, sizeof text, "7e57c0de-0000-4000-8000-%012x", (group ? 0x100u : 0u) + code);
    MyGUID guid;
    EXPECT_TRUE(MyGUID::Parse(text, guid)) << text;
    return guid;
}

// What a kind gets beyond the shared parts: vertices, its own fields.
void DressOwnPart(CInfoTreeItem &item, uint8_t code) {
    if (auto *line = dynamic_cast<CPolyline *>(&item))
        for (int i = 0; i < 4; ++i)
            line->AddWorldVertex(Offset(10.0 * i, 5.0 * (i % 2) + (i == 3 ? 9.0 : 0.0), 1.0 + i));
    if (auto *polygon = dynamic_cast<CRegularPolygon *>(&item)) {
        polygon->SetRadius(55.5);
        polygon->SetNumberofSegments(36);
        if (code == 5)
            polygon->SetIsCircle();
    }
    if (auto *rectangle = dynamic_cast<CRectangle *>(&item)) {
        rectangle->SetObjectWidth(7.0);
        rectangle->SetObjectDepth(8.0);
    }
    if (auto *box = dynamic_cast<CBox *>(&item))
        box->SetHeight(11.0);
    if (auto *ellipse = dynamic_cast<CEllipse *>(&item))
        ellipse->SetRadius2(-17.0);
    if (auto *arc = dynamic_cast<CArc *>(&item)) {
        arc->SetRadius2(15.0);
        arc->SetStartAngle(0.5);
        arc->SetEndAngle(2.5);
    }
    if (auto *arrow = dynamic_cast<CArrow *>(&item)) {
        arrow->SetLength(60.0);
        arrow->SetStyle(code == C3DArrow::kType ? 1 : 4);
    }
    if (auto *arrow = dynamic_cast<C3DArrow *>(&item))
        arrow->SetHeight(5.0);
    if (auto *sphere = dynamic_cast<CSphere *>(&item))
        sphere->SetRadius(9.0);
    if (auto *ellipsoid = dynamic_cast<CEllipsoid *>(&item)) {
        ellipsoid->SetSegmentDensity(20);
        ellipsoid->SetSphereStyle(SphereUpperHalf);
        ellipsoid->SetRadius2(7.0);
        ellipsoid->SetRadius3(8.0);
    }
    if (auto *pipe = dynamic_cast<CPipeLine *>(&item)) {
        pipe->SetEndEP(Offset(500.0, 0.0, 0.0));
        pipe->SetStartOffset(1.0);
        pipe->SetEndOffset(2.0);
    }
    if (auto *building = dynamic_cast<CBuilding *>(&item)) {
        building->SetHeight(33.0);
        building->SetRoofStyle(RoofHipped);
        building->SetRooftopDeltaHeight(4.5);
        building->SetRoofFillType(FillColor);
        building->SetTerrainTextureOffset(1.25, -2.5);
    }
    if (auto *modifier = dynamic_cast<CTerrainModifier *>(&item)) {
        modifier->SetElevationBehavior(ElevationLowerOnly);
        modifier->SetFlat(false);
        modifier->SetFeather(3.5);
    }
    if (auto *model = dynamic_cast<CModel *>(&item)) {
        model->SetScaleFactor(2.5);
        model->SetFlipTexture(true);
        model->SetModelType(ModelTypeAnimated);
    }
    if (auto *mover = dynamic_cast<CDynamicObject *>(&item)) {
        mover->SetMotionStyle(static_cast<DynamicMotionStyle>(2));
        mover->SetText(L"truck");
        mover->SetFontName(L"Arial");
        mover->SetFontSize(14);
        mover->SetScaleFactor(3.0);
        mover->SetTurnSpeedRadians(0.5);
        mover->SetCircularRout(true);
        AppendWaypoints(*mover, 3);
    }
    if (auto *route = dynamic_cast<CTerrainRoute *>(&item)) {
        route->SetAutoRepeate(2);
        route->SetUseSpeed(true);
        AppendRouteWaypoints(*route);
    }
    if (auto *video = dynamic_cast<CTerrainVideo *>(&item)) {
        video->SetUseTelemetry(true);
        video->SetProjectionFieldOfView(40.0);
        video->SetVideoOpacity(0.8);
        video->SetProjectorLength(120.0);
        video->SetVolume(7);
    }
    if (auto *effect = dynamic_cast<ParticleEffect *>(&item)) {
        effect->setWindDirection(90.0);
        effect->setEmitterType(EmitterEllipsoid);
        effect->setEmitterHalfWidth(1.0);
        effect->setEmittionRate(50.0);
        effect->enableAffector(AffectorForce);
        effect->setForceAffectorParameter(1.0, 2.0, 3.0);
    }
    if (auto *label = dynamic_cast<Label *>(&item))
        DressLabel(*label);
    if (auto *image = dynamic_cast<ImageLabel *>(&item)) {
        _ImageLabelStruct info;
        info.alpha = 0.5;
        info.orientationMode = 2;
        info.scaleFactor = 6.0;
        image->SetLabelInfo(info);
        image->SetBasicData(1, 2, 3, HeightClampToGround);
    }
    if (auto *video = dynamic_cast<VideoLabel *>(&item)) {
        video->SetVolume(42);
        video->SetMute(true);
        video->SetPlayVideoOnStartup(true);
    }
    if (auto *overlay = dynamic_cast<OverlayLabel *>(&item)) {
        overlay->setText(L"HUD");
        overlay->setFontName(L"Arial");
        overlay->setFontSize(12);
        overlay->setColor(0xFF00FF00u);
        overlay->setAlpha(0.5f);
        overlay->setX(10.0f);
        overlay->setY(580.0f);
        overlay->setRotation(45.0f);
    }
}

// The object of a stored kind as its factory makes it, dressed with fixed
// values and a fixed id.
std::unique_ptr<CInfoTreeItem> MakeDressed(const ObjectKind &kind) {
    std::unique_ptr<CInfoTreeItem> item(kind.create());
    item->SetGUID(FixedId(kind.typeCode, false));
    const int n = kind.typeCode;
    if (auto *primitive = dynamic_cast<CRenderablePrimitive *>(item.get()))
        DressPrimitive(*primitive, n);
    else if (auto *renderable = dynamic_cast<CRenderable *>(item.get()))
        Dress(*renderable, n);
    else
        item->SetDescription(L"object " + std::to_wstring(n));
    DressOwnPart(*item, kind.typeCode);
    return item;
}

// Every code the factory makes a stored kind for.
std::vector<const ObjectKind *> StoredKinds() {
    std::vector<const ObjectKind *> kinds;
    for (int code = 1; code < 255; ++code)
        if (const ObjectKind *kind = ObjectKinds::Find(uint8_t(code)))
            kinds.push_back(kind);
    return kinds;
}

std::filesystem::path GoldenOf(uint8_t code) {
    char name[32];
    std::snprintf(name, sizeof name, "kind-%02u.tqx", unsigned(code));
    return std::filesystem::path(ORBELUNE_TEST_DATA_DIR) / "records" / name;
}

class StoredKindGolden : public ProjectTest {
protected:
    // Saves the dressed object of the kind alone in a group with a fixed id;
    // returns the group's id.
    std::string SaveDressed(const ObjectKind &kind, const std::wstring &path) {
        auto *group = new CGroup(FixedId(kind.typeCode, true));
        group->SetDescription(L"kind " + std::to_wstring(kind.typeCode));
        EXPECT_TRUE(
            CInformationTree::InsertInfoTreeItem2Group(CInformationTree::GetRootID(), group));
        Add(group->GetID(), MakeDressed(kind).release());
        EXPECT_TRUE(CInformationTree::SaveGroup(Window(), path, L"", group->GetID()));
        return group->GetID();
    }
    void Remove(const std::string &id) {
        EXPECT_TRUE(CInformationTree::DeleteItem(Window(), id));
        window.registry.ProcessDeferred();
    }
};

TEST_F(StoredKindGolden, EveryKindReadsBackFromItsGoldenFileAndWritesTheSameBytes) {
    const std::vector<const ObjectKind *> kinds = StoredKinds();
    ASSERT_GT(kinds.size(), 30u);
    if (const char *write = std::getenv("ORBELUNE_WRITE_RECORD_GOLDENS"); write && *write) {
        for (const ObjectKind *kind : kinds)
            Remove(SaveDressed(*kind, GoldenOf(kind->typeCode).wstring()));
        GTEST_SKIP() << "golden files written";
    }
    for (const ObjectKind *kind : kinds) {
        const uint8_t code = kind->typeCode;
        SCOPED_TRACE("type code " + std::to_string(code));
        const std::wstring golden = GoldenOf(code).wstring();
        const std::vector<uint8_t> goldenBytes = ReadBytes(golden);
        if (goldenBytes.empty()) {
            ADD_FAILURE() << "no golden file for the stored kind";
            continue;
        }

        // Written from the object: the same bytes.
        Remove(SaveDressed(*kind, PathOf("written.tqx")));
        EXPECT_EQ(ReadBytes(PathOf("written.tqx")), goldenBytes);

        // Read from the file: the object it was written from, and the same
        // bytes written again.
        ASSERT_TRUE(
            CInformationTree::LoadGroup(Window(), golden, L"", CInformationTree::GetRootID()));
        const std::string fileGroup = LastChildId(CInformationTree::GetRootID());
        const std::vector<CInfoTreeItem *> top = ChildrenOf(fileGroup);
        ASSERT_EQ(top.size(), 1u);
        EXPECT_EQ(top[0]->GetGUID(), FixedId(code, true));
        const std::vector<CInfoTreeItem *> loaded = ChildrenOf(top[0]->GetID());
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_EQ(loaded[0]->GetType(), code);
        EXPECT_EQ(test::RecordOf(*loaded[0]), test::RecordOf(*MakeDressed(*kind)));
        ASSERT_TRUE(
            CInformationTree::SaveGroup(Window(), PathOf("again.tqx"), L"", top[0]->GetID()));
        EXPECT_EQ(ReadBytes(PathOf("again.tqx")), goldenBytes);
        Remove(fileGroup);
    }
}

// Bytes a field of the wire type takes, 0 for strings (a count and units).
size_t WireBytes(RecordWire wire) {
    switch (wire) {
    case RecordWire::U8:
    case RecordWire::Flag:
        return 1;
    case RecordWire::I32:
    case RecordWire::U32:
    case RecordWire::F32:
        return 4;
    case RecordWire::F64:
        return 8;
    case RecordWire::Vec3:
        return 24;
    default:
        return 0;
    }
}

size_t RecordSize(CInfoTreeItem &item, uint32_t version) {
    CMemoryStream stream;
    WriteVisitor writer(stream, version);
    {
        ScopedLock scene(&SceneLock());
        item.accept(writer);
    }
    return size_t(stream.Tell());
}

// The round trip walks each kind's description: every kind with a record of
// its own has one, its fields are named once with a version range, and the
// record the current version writes holds at least the described fields.
TEST_F(StoredKindGolden, EveryKindIsDescribedAndItsRecordHoldsTheDescribedFields) {
    for (const ObjectKind *kind : StoredKinds()) {
        SCOPED_TRACE("type code " + std::to_string(kind->typeCode));
        if (kind->write == nullptr)
            continue; // written by the scene's own visits (locations)
        ASSERT_NE(kind->describe, nullptr) << "the stored kind has no description";
        const std::vector<RecordFieldInfo> fields = kind->describe();
        EXPECT_FALSE(fields.empty());
        std::set<std::string> names;
        size_t fixedBytes = 0;
        for (const RecordFieldInfo &field : fields) {
            EXPECT_TRUE(names.insert(field.name).second) << field.name << " named twice";
            EXPECT_LE(field.since, field.until) << field.name;
            if (field.since <= ProjectFormat::kCurrentVersion &&
                field.until >= ProjectFormat::kCurrentVersion)
                fixedBytes += WireBytes(field.wire);
        }
        std::unique_ptr<CInfoTreeItem> item = MakeDressed(*kind);
        EXPECT_GE(RecordSize(*item, ProjectFormat::kCurrentVersion), fixedBytes);
    }
}

} // namespace

/*
 * Tests text, image and video labels through their records, their setters and the factories that
 * insert them into the scene. A round trip writes a label through WriteVisitor, then reads the
 * bytes into a second label of the same type by way of ObjectKinds, at each record version. Other
 * tests set values and read them back through the label and its info record, or draw into an
 * active text pass and count what joined it. The factory tests use the fixture's window and a new
 * group.
 */
#include <gtest/gtest.h>

#include "LabelViewFixture.h"

#include "core/CCoordSystem.h"
#include "core/MathConstants.h"
#include "labels/ImageLabel.h"
#include "labels/Label.h"
#include "labels/OverlayLabel.h"
#include "labels/TextRender.h"
#include "labels/TextRenderActive.h"
#include "labels/VideoLabel.h"
#include "scene/CInformationTree.h"
#include "scene/CMemoryStream.h"
#include "scene/ObjectKind.h"
#include "scene/ReadVisitor.h"
#include "scene/RecordReader.h"
#include "scene/WriteVisitor.h"
#include "scene/ObjectManager.h"
#include "scene/SceneTestWindow.h"

using kmt::Vector3D;
using kmt::math::kDegToRad;

namespace {

using test::WorldAt;

class LabelTest : public SceneTest {};

// Gives the whole record, type code and id included, copied out so that it outlives the stream.
// Tell, taken after the write, is its length.
std::vector<uint8_t> RecordBytes(CInfoTreeItem &item, uint32_t version) {
    CMemoryStream stream;
    WriteVisitor visitor(stream, version);
    item.accept(visitor);
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.Tell());
}

// The item must already have the type that was written. The reads have to follow the record's
// order, since each one moves the reader on. A missing kind ends only this helper, not the calling
// test, because a fatal assertion just returns from its own function.
void ReadRecordInto(CInfoTreeItem &item, const std::vector<uint8_t> &bytes, uint32_t version) {
    CMemoryStream stream(bytes.data(), int32_t(bytes.size()));
    RecordReader reader(stream);
    // The type code and the id, which the group reader takes before the kind.
    EXPECT_EQ(item.GetType(), reader.I32());
    reader.Str8();
    ReadVisitor visitor(reader, version, nullptr, false);
    const ObjectKind *kind = ObjectKinds::Find(item.GetType());
    ASSERT_NE(nullptr, kind);
    kind->read(visitor, item);
    EXPECT_FALSE(visitor.Failed());
}

// The orientation mode is stored only above version 1.
TEST_F(LabelTest, RecordsRoundTripAtBothVersions) {
    for (uint32_t version : {1u, 2u}) {
        _LabelStruct text;
        text.text = L"north";
        text.textColor = 0x00FF00FF;
        // Not 0, so that the 0 expected back at version 1 shows the field was left out of the
        // record.
        text.orientationMode = 3;
        text.extraValue1 = 5;
        Label label(text, 10.0, 50.0, 100.0, 0.0, HeightRelativeToGround, L"");
        Label textBack;
        ReadRecordInto(textBack, RecordBytes(label, version), version);
        EXPECT_EQ(L"north", textBack.GetLabelInfo().text);
        EXPECT_EQ(0x00FF00FFu, textBack.GetLabelInfo().textColor);
        EXPECT_EQ(5, textBack.GetLabelInfo().extraValue1);
        EXPECT_EQ(version > 1 ? 3 : 0, textBack.GetLabelInfo().orientationMode);
        double x, y, z;
        HeightStyleCode style;
        textBack.GetBasicData(x, y, z, style);
        EXPECT_EQ(HeightRelativeToGround, style);

        _ImageLabelStruct image;
        image.imageFileName = L"";
        image.scaleFactor = 7.0;
        image.orientationMode = 2;
        ImageLabel imageLabel(image, 1, 2, 3, 0, HeightAbsolute, L"");
        ImageLabel imageBack;
        ReadRecordInto(imageBack, RecordBytes(imageLabel, version), version);
        EXPECT_DOUBLE_EQ(7.0, imageBack.GetLabelInfo().scaleFactor);
        EXPECT_EQ(version > 1 ? 2 : 0, imageBack.GetLabelInfo().orientationMode);

        VideoLabel video;
        video.SetVolume(42);
        video.SetMute(true);
        video.SetPlayVideoOnStartup(false);
        const std::vector<uint8_t> videoBytes = RecordBytes(video, version);
        // The difference is six bytes at both versions, so a field added to only one of the two
        // record layouts shows up here.
        EXPECT_EQ(RecordBytes(imageLabel, version).size() + 6, videoBytes.size());
        VideoLabel videoBack;
        ReadRecordInto(videoBack, videoBytes, version);
        EXPECT_EQ(42, videoBack.GetVolume());
        EXPECT_TRUE(videoBack.GetMute());
        EXPECT_FALSE(videoBack.GetPlayVideoOnStartup());
    }
    Label label;
    // The same label is written twice, so the four bytes are the orientation mode alone.
    EXPECT_EQ(RecordBytes(label, 1).size() + 4, RecordBytes(label, 2).size());
}

TEST_F(LabelTest, ColoursKeepTheStoredTopByteAndAlphasAreOne) {
    _LabelStruct record;
    record.textColor = 0xAB0000FFu;
    Label label(record, 10.0, 50.0, 100.0, 0.0, HeightAbsolute, L"");
    // The argument's top byte 0x12 is dropped and the record's 0xAB stays: 0xAB000000 | 0x345678.
    // The getter answers the low 24 bits only.
    label.SetFgColor(0x12345678u);
    EXPECT_EQ(0x345678u, label.GetFgColor());
    EXPECT_EQ(0xAB345678u, label.GetLabelInfo().textColor);
    label.SetBgColor(0xFF102030u);
    EXPECT_EQ(0x102030u, label.GetBgColor());
    // Text and background share one alpha: the value set for the background comes back as the
    // foreground's and as the record's.
    label.SetBgAlpha(0.5);
    EXPECT_DOUBLE_EQ(0.5, label.GetFgAlpha());
    EXPECT_DOUBLE_EQ(0.5, label.GetLabelInfo().alpha);
    // Colour and alpha changes wait for the render thread's refresh.
    EXPECT_NE(0u, label.GetRenderer().GetRefreshFlags());
}

TEST_F(LabelTest, BasicDataAnswersTheWorldPosition) {
    Label label(_LabelStruct(), 10.0, 50.0, 100.0, 0.0, HeightAbsolute, L"");
    double x = 0, y = 0, z = 0;
    // Starts as a style other than the expected one, so an output left unwritten fails the test.
    HeightStyleCode style = HeightClampToGround;
    ASSERT_TRUE(label.GetBasicData(x, y, z, style));
    // The constructor takes longitude, latitude, altitude, while WorldAt takes altitude, latitude,
    // longitude.
    const Vector3D expected = WorldAt(100.0, 50.0, 10.0);
    EXPECT_NEAR(x, expected.x, 1e-6);
    EXPECT_NEAR(y, expected.y, 1e-6);
    EXPECT_NEAR(z, expected.z, 1e-6);
    EXPECT_EQ(HeightAbsolute, style);
}

TEST_F(LabelTest, LabelInfoComesBackWhateverThePlacement) {
    Label label(_LabelStruct(), 10.0, 50.0, 100.0, 0.0, HeightAbsolute, L"");
    _LabelStruct record;
    record.text = L"Hi\nthere";
    record.fontSize = 33;
    record.orientationMode = 4;
    record.extraValue2 = 9;
    label.SetLabelInfo(record);
    const _LabelStruct back = label.GetLabelInfo();
    EXPECT_EQ(record.text, back.text);
    EXPECT_EQ(33, back.fontSize);
    EXPECT_EQ(4, back.orientationMode);
    EXPECT_EQ(9, back.extraValue2);
    // The placement stayed.
    EXPECT_NEAR(label.GetCenter().Length(), WorldAt(100.0, 50.0, 10.0).Length(), 1e-6);

    ImageLabel image;
    _ImageLabelStruct imageRecord;
    imageRecord.alpha = 0.25;
    imageRecord.imageFileName = L"icon.png";
    imageRecord.orientationMode = 5;
    image.SetLabelInfo(imageRecord);
    EXPECT_EQ(L"icon.png", image.GetLabelInfo().imageFileName);
    EXPECT_EQ(5, image.GetLabelInfo().orientationMode);
    EXPECT_DOUBLE_EQ(0.25, image.GetFgAlpha());
}

// The label joins the running text pass only while the camera is at least
// minViewAltitude above the sphere.
TEST_F(LabelTest, MinViewAltitudeHidesTheLabelBelowIt) {
    _LabelStruct record;
    record.minViewAltitude = 5000.0;
    Label label(record, 10.0, 50.0, 100.0, 0.0, HeightAbsolute, L"");
    TextRender pass;
    ActiveTextPassScope active(&pass);
    // The low altitude comes first because the pass is not cleared between rounds: a label that
    // had joined at 6000 could still be counted at 4000.
    for (double altitude : {4000.0, 6000.0}) {
        // The eye must be published before Draw, which decides by it whether the label joins.
        PublishEyePosition(WorldAt(altitude, 50.0, 10.0));
        label.Draw();
        EXPECT_EQ(altitude > 5000.0 ? 1u : 0u, pass.SceneTextCount()) << altitude;
    }
}

TEST_F(LabelTest, FactoriesPlaceInsertAndRefuse) {
    const std::string group = NewGroup();
    _LabelStruct record;
    record.text = L"A";
    Label *label =
        ObjectManager::CreateLabel(Window(), record, 10.0, 50.0, 0.0, HeightAbsolute, group, L"l");
    ASSERT_NE(nullptr, label);
    Object *found = nullptr;
    EXPECT_TRUE(ObjectManager::GetObjectW(Window(), label->GetID(), found));
    // The lookup answers an Object pointer, so the label is converted to its base before the
    // addresses are compared.
    EXPECT_EQ(static_cast<Object *>(label), found);
    EXPECT_NE(nullptr, ObjectManager::CreateImageLabel(Window(), _ImageLabelStruct(), 1, 2, 3,
                                                       HeightAbsolute, group, L""));
    EXPECT_NE(nullptr, ObjectManager::CreateVideoLabel(Window(), _VideoLabelStruct(), 1, 2, 3,
                                                       HeightAbsolute, group, L""));

    // A handle that belongs to no window of the scene. The factories answer null for it, and also
    // for a group id that does not exist.
    const HWND other = reinterpret_cast<HWND>(uintptr_t(0x1234));
    EXPECT_EQ(nullptr, ObjectManager::CreateLabel(other, record, 0, 0, 0, HeightAbsolute, group,
                                                  L""));
    EXPECT_EQ(nullptr, ObjectManager::CreateLabel(Window(), record, 0, 0, 0, HeightAbsolute,
                                                  "no-such-group", L""));
    EXPECT_EQ(nullptr, ObjectManager::CreateOverlayLabel(Window(), 1, 1, "no-such-group", L""));

    // Has to be set before the overlay label is created: the factory measures y from the top and
    // stores it from the bottom, 600 - 20 = 580.
    window.clientHeight = 600;
    OverlayLabel *overlay = ObjectManager::CreateOverlayLabel(Window(), 10, 20, group, L"");
    ASSERT_NE(nullptr, overlay);
    EXPECT_FLOAT_EQ(10.0f, overlay->getX());
    EXPECT_FLOAT_EQ(580.0f, overlay->getY());
    EXPECT_EQ(0xF0, overlay->getVisibleMask());
}

TEST_F(LabelTest, VideoVolumeIsCheckedAndKept) {
    VideoLabel video;
    EXPECT_EQ(100, video.GetVolume());
    EXPECT_EQ(zkStop, video.GetPlayStatus());
    EXPECT_FALSE(video.SetVolume(101));
    EXPECT_FALSE(video.SetVolume(-1));
    EXPECT_EQ(100, video.GetVolume());
    video.SetMute(true);
    // False does not mean refused here: 40 is kept, unlike 101 and -1 above, which leave the
    // volume at 100. Only GetVolume tells the two apart.
    EXPECT_FALSE(video.SetVolume(40));
    EXPECT_EQ(40, video.GetVolume());
    EXPECT_TRUE(video.GetMute());
}

} // namespace

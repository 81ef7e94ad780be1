#include "labels/LabelKinds.h"

#include "labels/ImageLabel.h"
#include "labels/Label.h"
#include "labels/OverlayLabel.h"
#include "labels/VideoLabel.h"
#include "scene/ObjectKind.h"
#include "scene/ReadVisitor.h"
#include "scene/RecordFields.h"
#include "scene/RecordFormat.h"
#include "scene/RecordWriter.h"
#include "scene/WriteVisitor.h"

// How labels are stored in project and group files. Each class reads and
// writes its own part after its base's; the flat parts are described once
// (RecordFields) and walked by both directions.

namespace {

using W = RecordWire;

// The version from which a label record ends with its orientation mode.
constexpr uint32_t kOrientationSince = RecordFormat::kLabelLastMemberSince;

// A text label's own fields.
const RecordField<_LabelStruct> kTextLabelFields[] = {
    FieldAt<W::U32, &_LabelStruct::leaderMode>("leaderMode"),
    FieldAt<W::U32, &_LabelStruct::leaderColor>("leaderColor"),
    FieldAt<W::F64, &_LabelStruct::leaderLength>("leaderLength"),
    FieldAt<W::WStr, &_LabelStruct::text>("text"),
    FieldAt<W::U32, &_LabelStruct::textColor>("textColor"),
    FieldAt<W::U32, &_LabelStruct::outlineColor>("outlineColor"),
    FieldAt<W::F64, &_LabelStruct::alpha>("alpha"),
    // The stored name as it is: an empty one reads back empty, and the text
    // then draws in the atlas's default face.
    FieldAt<W::WStr, &_LabelStruct::fontName>("fontName"),
    FieldAt<W::I32, &_LabelStruct::fontSize>("fontSize"),
    FieldAt<W::I32, &_LabelStruct::fontStyle>("fontStyle"),
    FieldAt<W::FoundPath, &_LabelStruct::iconFileName>("iconFileName"),
    FieldAt<W::StoredPath, &_LabelStruct::extraFileName>("extraFileName"),
    FieldAt<W::I32, &_LabelStruct::extraValue1>("extraValue1"),
    FieldAt<W::F64, &_LabelStruct::scaleFactor>("scaleFactor"),
    FieldAt<W::U8, &_LabelStruct::keepScreenSize>("keepScreenSize"),
    FieldAt<W::F64, &_LabelStruct::minViewAltitude>("minViewAltitude"),
    FieldAt<W::I32, &_LabelStruct::fadePixelHeight>("fadePixelHeight"),
    FieldAt<W::U8, &_LabelStruct::textOverIcon>("textOverIcon"),
    FieldAt<W::I32, &_LabelStruct::horizontalAlign>("horizontalAlign"),
    FieldAt<W::I32, &_LabelStruct::verticalAlign>("verticalAlign"),
    FieldAt<W::I32, &_LabelStruct::extraValue2>("extraValue2"),
    FieldAt<W::I32, &_LabelStruct::anchorHorizontal>("anchorHorizontal"),
    FieldAt<W::I32, &_LabelStruct::anchorVertical>("anchorVertical"),
    FieldAt<W::I32, &_LabelStruct::orientationMode>("orientationMode", kOrientationSince),
};

// An image label's own fields, which a video label's record starts with. The
// label keeps the image's name even when the file is missing.
const RecordField<_ImageLabelStruct> kImageLabelFields[] = {
    FieldAt<W::U32, &_ImageLabelStruct::leaderMode>("leaderMode"),
    FieldAt<W::U32, &_ImageLabelStruct::leaderColor>("leaderColor"),
    FieldAt<W::F64, &_ImageLabelStruct::leaderLength>("leaderLength"),
    FieldAt<W::F64, &_ImageLabelStruct::alpha>("alpha"),
    FieldAt<W::StoredPath, &_ImageLabelStruct::imageFileName>("imageFileName"),
    FieldAt<W::F64, &_ImageLabelStruct::scaleFactor>("scaleFactor"),
    FieldAt<W::U8, &_ImageLabelStruct::keepScreenSize>("keepScreenSize"),
    FieldAt<W::F64, &_ImageLabelStruct::minViewAltitude>("minViewAltitude"),
    FieldAt<W::I32, &_ImageLabelStruct::fadePixelHeight>("fadePixelHeight"),
    FieldAt<W::I32, &_ImageLabelStruct::anchorHorizontal>("anchorHorizontal"),
    FieldAt<W::I32, &_ImageLabelStruct::anchorVertical>("anchorVertical"),
    FieldAt<W::I32, &_ImageLabelStruct::orientationMode>("orientationMode", kOrientationSince),
};

// What a video label adds after the image label's record.
const RecordField<VideoLabel> kVideoLabelFields[] = {
    FieldVia<W::I32, &VideoLabel::GetVolume, &VideoLabel::SetVolume>("volume"),
    FieldVia<W::Flag, &VideoLabel::GetMute, &VideoLabel::SetMute>("mute"),
    FieldVia<W::Flag, &VideoLabel::GetPlayVideoOnStartup, &VideoLabel::SetPlayVideoOnStartup>(
        "playVideoOnStartup"),
};

// A screen overlay's fields after the item part. Its image name is kept
// exactly as given, even while a project is packed.
const RecordField<OverlayLabel> kOverlayLabelFields[] = {
    FieldVia<W::WStr, &OverlayLabel::getText, &OverlayLabel::setText>("text"),
    FieldVia<W::WStr, &OverlayLabel::getFontName, &OverlayLabel::setFontName>("fontName"),
    FieldVia<W::I32, &OverlayLabel::getFontSize, &OverlayLabel::setFontSize>("fontSize"),
    FieldVia<W::I32, &OverlayLabel::getTextLayout, &OverlayLabel::setTextLayout>("textLayout"),
    FieldVia<W::AdmittedName, &OverlayLabel::getImageFileName, &OverlayLabel::setImageFileName>(
        "imageFileName"),
    FieldVia<W::U32, &OverlayLabel::getColor, &OverlayLabel::setColor>("color"),
    FieldVia<W::F32, &OverlayLabel::getAlpha, &OverlayLabel::setAlpha>("alpha"),
    FieldVia<W::I32, &OverlayLabel::getSizeMode, &OverlayLabel::setSizeMode>("sizeMode"),
    FieldVia<W::F32, &OverlayLabel::getWidth, &OverlayLabel::setWidth>("width"),
    FieldVia<W::F32, &OverlayLabel::getHeight, &OverlayLabel::setHeight>("height"),
    FieldVia<W::F32, &OverlayLabel::getScreenOrgPtX, &OverlayLabel::setScreenOrgPtX>(
        "screenOrgPtX"),
    FieldVia<W::F32, &OverlayLabel::getScreenOrgPtY, &OverlayLabel::setScreenOrgPtY>(
        "screenOrgPtY"),
    FieldVia<W::F32, &OverlayLabel::getX, &OverlayLabel::setX>("x"),
    FieldVia<W::F32, &OverlayLabel::getY, &OverlayLabel::setY>("y"),
    FieldVia<W::F32, &OverlayLabel::getRealDepth, &OverlayLabel::setRealDepth>("realDepth"),
    FieldVia<W::F32, &OverlayLabel::getRotation, &OverlayLabel::setRotation>("rotation"),
};

// The height style byte that closes every label record.
template <class LabelClass> void WritePlacementStyle(WriteVisitor &visitor, LabelClass &node) {
    double x = 0, y = 0, z = 0;
    HeightStyleCode style = HeightAbsolute;
    node.GetBasicData(x, y, z, style);
    RecordWriter(visitor.Stream()).U8(static_cast<uint8_t>(style));
}

template <class LabelClass> void ApplyPlacementStyle(LabelClass &node, uint8_t style) {
    double x = 0, y = 0, z = 0;
    HeightStyleCode current = HeightAbsolute;
    node.GetBasicData(x, y, z, current);
    node.SetBasicData(x, y, z, static_cast<HeightStyleCode>(style));
}

long ReadRecord(ReadVisitor &visitor, Label &node) {
    ScopedLock lock(node);
    visitor.apply(static_cast<CRenderable &>(node));
    _LabelStruct info;
    ReadFields<_LabelStruct>(visitor, info, node.GetType(), kTextLabelFields);
    const uint8_t style = visitor.Reader().U8(HeightAbsolute);
    node.SetLabelInfo(info);
    ApplyPlacementStyle(node, style);
    return 0;
}

// The whole record of an image label; a video label's goes on after it.
template <class LabelClass> void ReadImageLabelPart(ReadVisitor &visitor, LabelClass &node) {
    using Info = decltype(node.GetLabelInfo());
    visitor.apply(static_cast<CRenderable &>(node));
    Info info;
    ReadFields<_ImageLabelStruct>(visitor, info, node.GetType(), kImageLabelFields);
    const uint8_t style = visitor.Reader().U8(HeightAbsolute);
    // A video label's record puts its own text colours back; the file's
    // colours, read with the renderable part, stay what it answers.
    const uint32_t foreground = node.GetFgColor(), background = node.GetBgColor();
    node.SetLabelInfo(info);
    node.SetFgColor(foreground);
    node.SetBgColor(background);
    ApplyPlacementStyle(node, style);
}

long ReadRecord(ReadVisitor &visitor, ImageLabel &node) {
    ScopedLock lock(node);
    ReadImageLabelPart(visitor, node);
    return 0;
}

long ReadRecord(ReadVisitor &visitor, VideoLabel &node) {
    ScopedLock lock(node);
    ReadImageLabelPart(visitor, node);
    ReadFields<VideoLabel>(visitor, node, node.GetType(), kVideoLabelFields);
    return 0;
}

long ReadRecord(ReadVisitor &visitor, OverlayLabel &node) {
    ScopedLock lock(node);
    visitor.apply(static_cast<CInfoTreeItem &>(node));
    ReadFields<OverlayLabel>(visitor, node, node.GetType(), kOverlayLabelFields);
    // Without this a loaded label would keep the mask 0 of a new object and
    // no pass would ever show it again.
    node.setVisibleMask(OverlayLabel::kShownMask);
    return 0;
}

long WriteRecord(WriteVisitor &visitor, Label &node) {
    ScopedLock lock(node);
    visitor.apply(static_cast<CRenderable &>(node));
    WriteFields<_LabelStruct>(visitor, node.GetLabelInfo(), kTextLabelFields);
    WritePlacementStyle(visitor, node);
    return 0;
}

template <class LabelClass> void WriteImageLabelPart(WriteVisitor &visitor, LabelClass &node) {
    visitor.apply(static_cast<CRenderable &>(node));
    WriteFields<_ImageLabelStruct>(visitor, node.GetLabelInfo(), kImageLabelFields);
    WritePlacementStyle(visitor, node);
}

long WriteRecord(WriteVisitor &visitor, ImageLabel &node) {
    ScopedLock lock(node);
    WriteImageLabelPart(visitor, node);
    return 0;
}

long WriteRecord(WriteVisitor &visitor, VideoLabel &node) {
    ScopedLock lock(node);
    WriteImageLabelPart(visitor, node);
    WriteFields<VideoLabel>(visitor, node, kVideoLabelFields);
    return 0;
}

long WriteRecord(WriteVisitor &visitor, OverlayLabel &node) {
    ScopedLock lock(node);
    visitor.apply(static_cast<CInfoTreeItem &>(node));
    WriteFields<OverlayLabel>(visitor, node, kOverlayLabelFields);
    return 0;
}

// The described fields of each record, by the record's class.
std::vector<RecordFieldInfo> Description(Label *) {
    return Described(kTextLabelFields);
}
std::vector<RecordFieldInfo> Description(ImageLabel *) {
    return Described(kImageLabelFields);
}
std::vector<RecordFieldInfo> Description(VideoLabel *) {
    return Described(kImageLabelFields, kVideoLabelFields);
}
std::vector<RecordFieldInfo> Description(OverlayLabel *) {
    return Described(kOverlayLabelFields);
}

// A class without a record part of its own is stored as its nearest base
// that has one.
template <class Record> ObjectKind KindOf(uint8_t typeCode, ObjectKind::Create create) {
    return MakeObjectKind<Record, ReadRecord, WriteRecord>(
        typeCode, create, [] { return Description(static_cast<Record *>(nullptr)); });
}

} // namespace

void RegisterLabelKinds() {
    const ObjectKind kinds[] = {
        KindOf<Label>(Label::kType, CreateDefault<Label>),
        KindOf<VideoLabel>(VideoLabel::kType, CreateDefault<VideoLabel>),
        KindOf<ImageLabel>(ImageLabel::kType, CreateDefault<ImageLabel>),
        KindOf<OverlayLabel>(OverlayLabel::kType, CreateDefault<OverlayLabel>),
    };
    for (const ObjectKind &kind : kinds)
        ObjectKinds::Register(kind);
    RegisterLabelFilterShapes();
}

#include "labels/LabelKinds.h"

#include <functional>

#include "labels/ImageLabel.h"
#include "labels/Label.h"
#include "labels/OverlayLabel.h"
#include "labels/VideoLabel.h"
#include "scene/ObjectKind.h"
#include "scene/ReadVisitor.h"
#include "scene/RecordFormat.h"
#include "scene/RecordWriter.h"
#include "scene/WriteVisitor.h"

// How labels are stored in project and group files. Each
// class reads and writes its own part after its base's, in the same order.

namespace {

template <class ImageRecord>
void WriteImageLabelRecord(RecordWriter &w, const ImageRecord &info, uint32_t version,
                           const std::function<void(const std::wstring &)> &writePath) {
    w.U32(info.leaderMode);
    w.U32(info.leaderColor);
    w.F64(info.leaderLength);
    w.F64(info.alpha);
    writePath(info.imageFileName);
    w.F64(info.scaleFactor);
    w.U8(info.keepScreenSize);
    w.F64(info.minViewAltitude);
    w.I32(info.fadePixelHeight);
    w.I32(info.anchorHorizontal);
    w.I32(info.anchorVertical);
    if (RecordFormat::HasLabelLastMember(version))
        w.I32(info.orientationMode);
}

template <class ImageRecord> ImageRecord ReadImageLabelRecord(RecordReader &r, uint32_t version) {
    ImageRecord info;
    info.leaderMode = r.U32(info.leaderMode);
    info.leaderColor = r.U32(info.leaderColor);
    info.leaderLength = r.F64(info.leaderLength);
    info.alpha = r.F64(info.alpha);
    info.imageFileName = r.WStr();
    info.scaleFactor = r.F64(info.scaleFactor);
    info.keepScreenSize = r.U8(info.keepScreenSize);
    info.minViewAltitude = r.F64(info.minViewAltitude);
    info.fadePixelHeight = r.I32(info.fadePixelHeight);
    info.anchorHorizontal = r.I32(info.anchorHorizontal);
    info.anchorVertical = r.I32(info.anchorVertical);
    if (RecordFormat::HasLabelLastMember(version))
        info.orientationMode = r.I32(info.orientationMode);
    return info;
}

// The height style byte that closes every label record.
template <class LabelClass> void WritePlacementStyle(RecordWriter &w, LabelClass &node) {
    double x = 0, y = 0, z = 0;
    HeightStyleCode style = HeightAbsolute;
    node.GetBasicData(x, y, z, style);
    w.U8(static_cast<uint8_t>(style));
}

template <class LabelClass> void ApplyPlacementStyle(LabelClass &node, uint8_t style) {
    double x = 0, y = 0, z = 0;
    HeightStyleCode current = HeightAbsolute;
    node.GetBasicData(x, y, z, current);
    node.SetBasicData(x, y, z, static_cast<HeightStyleCode>(style));
}

long ReadRecord(ReadVisitor &visitor, Label &node) {
    RecordReader &reader = visitor.Reader();
    ScopedLock lock(node);
    visitor.apply(static_cast<CRenderable &>(node));
    const uint8_t type = node.GetType();
    _LabelStruct info;
    info.leaderMode = reader.U32(info.leaderMode);
    info.leaderColor = reader.U32(info.leaderColor);
    info.leaderLength = reader.F64(info.leaderLength);
    info.text = reader.WStr();
    info.textColor = reader.U32(info.textColor);
    info.outlineColor = reader.U32(info.outlineColor);
    info.alpha = reader.F64(info.alpha);
    // The stored name as it is: an empty one reads back empty, and the text
    // then draws in the atlas's default face.
    info.fontName = reader.WStr();
    info.fontSize = reader.I32(info.fontSize);
    info.fontStyle = reader.I32(info.fontStyle);
    const std::wstring icon = reader.WStr();
    if (visitor.CheckResource(type, icon))
        info.iconFileName = icon;
    info.extraFileName = visitor.StoredResource(type, reader.WStr());
    info.extraValue1 = reader.I32(info.extraValue1);
    info.scaleFactor = reader.F64(info.scaleFactor);
    info.keepScreenSize = reader.U8(info.keepScreenSize);
    info.minViewAltitude = reader.F64(info.minViewAltitude);
    info.fadePixelHeight = reader.I32(info.fadePixelHeight);
    info.textOverIcon = reader.U8(info.textOverIcon);
    info.horizontalAlign = reader.I32(info.horizontalAlign);
    info.verticalAlign = reader.I32(info.verticalAlign);
    info.extraValue2 = reader.I32(info.extraValue2);
    info.anchorHorizontal = reader.I32(info.anchorHorizontal);
    info.anchorVertical = reader.I32(info.anchorVertical);
    if (RecordFormat::HasLabelLastMember(visitor.Version()))
        info.orientationMode = reader.I32(info.orientationMode);
    const uint8_t style = reader.U8(HeightAbsolute);
    node.SetLabelInfo(info);
    ApplyPlacementStyle(node, style);
    return 0;
}

// The whole record of an image label; a video label's goes on after it.
template <class LabelClass> void ReadImageLabelPart(ReadVisitor &visitor, LabelClass &node) {
    using Info = decltype(node.GetLabelInfo());
    RecordReader &reader = visitor.Reader();
    visitor.apply(static_cast<CRenderable &>(node));
    Info info = ReadImageLabelRecord<Info>(reader, visitor.Version());
    // The label keeps the name even when the file is missing.
    info.imageFileName = visitor.StoredResource(node.GetType(), info.imageFileName);
    const uint8_t style = reader.U8(HeightAbsolute);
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
    RecordReader &reader = visitor.Reader();
    ScopedLock lock(node);
    ReadImageLabelPart(visitor, node);
    node.SetVolume(reader.I32(node.GetVolume()));
    node.SetMute(reader.Flag(node.GetMute()));
    node.SetPlayVideoOnStartup(reader.Flag(node.GetPlayVideoOnStartup()));
    return 0;
}

long ReadRecord(ReadVisitor &visitor, OverlayLabel &node) {
    RecordReader &reader = visitor.Reader();
    ScopedLock lock(node);
    visitor.apply(static_cast<CInfoTreeItem &>(node));
    node.setText(reader.WStr());
    node.setFontName(reader.WStr());
    node.setFontSize(reader.I32(node.getFontSize()));
    node.setTextLayout(reader.I32(node.getTextLayout()));
    node.setImageFileName(visitor.AdmittedName(node.GetType(), reader.WStr()));
    node.setColor(reader.U32(node.getColor()));
    node.setAlpha(reader.F32(node.getAlpha()));
    node.setSizeMode(reader.I32(node.getSizeMode()));
    node.setWidth(reader.F32(node.getWidth()));
    node.setHeight(reader.F32(node.getHeight()));
    node.setScreenOrgPtX(reader.F32(node.getScreenOrgPtX()));
    node.setScreenOrgPtY(reader.F32(node.getScreenOrgPtY()));
    node.setX(reader.F32(node.getX()));
    node.setY(reader.F32(node.getY()));
    node.setRealDepth(reader.F32(node.getRealDepth()));
    node.setRotation(reader.F32(node.getRotation()));
    // Without this a loaded label would keep the mask 0 of a new object and
    // no pass would ever show it again.
    node.setVisibleMask(OverlayLabel::kShownMask);
    return 0;
}

long WriteRecord(WriteVisitor &visitor, Label &node) {
    ScopedLock lock(node);
    visitor.apply(static_cast<CRenderable &>(node));
    RecordWriter w(visitor.Stream());
    const _LabelStruct info = node.GetLabelInfo();
    w.U32(info.leaderMode);
    w.U32(info.leaderColor);
    w.F64(info.leaderLength);
    w.WStr(info.text);
    w.U32(info.textColor);
    w.U32(info.outlineColor);
    w.F64(info.alpha);
    w.WStr(info.fontName);
    w.I32(info.fontSize);
    w.I32(info.fontStyle);
    visitor.WritePath(info.iconFileName);
    visitor.WritePath(info.extraFileName);
    w.I32(info.extraValue1);
    w.F64(info.scaleFactor);
    w.U8(info.keepScreenSize);
    w.F64(info.minViewAltitude);
    w.I32(info.fadePixelHeight);
    w.U8(info.textOverIcon);
    w.I32(info.horizontalAlign);
    w.I32(info.verticalAlign);
    w.I32(info.extraValue2);
    w.I32(info.anchorHorizontal);
    w.I32(info.anchorVertical);
    if (RecordFormat::HasLabelLastMember(visitor.Version()))
        w.I32(info.orientationMode);
    WritePlacementStyle(w, node);
    return 0;
}

template <class LabelClass> void WriteImageLabelPart(WriteVisitor &visitor, LabelClass &node) {
    visitor.apply(static_cast<CRenderable &>(node));
    RecordWriter w(visitor.Stream());
    WriteImageLabelRecord(w, node.GetLabelInfo(), visitor.Version(),
                          [&visitor](const std::wstring &path) { visitor.WritePath(path); });
    WritePlacementStyle(w, node);
}

long WriteRecord(WriteVisitor &visitor, ImageLabel &node) {
    ScopedLock lock(node);
    WriteImageLabelPart(visitor, node);
    return 0;
}

long WriteRecord(WriteVisitor &visitor, VideoLabel &node) {
    ScopedLock lock(node);
    WriteImageLabelPart(visitor, node);
    RecordWriter w(visitor.Stream());
    w.I32(node.GetVolume());
    w.Flag(node.GetMute());
    w.Flag(node.GetPlayVideoOnStartup());
    return 0;
}

long WriteRecord(WriteVisitor &visitor, OverlayLabel &node) {
    ScopedLock lock(node);
    visitor.apply(static_cast<CInfoTreeItem &>(node));
    RecordWriter w(visitor.Stream());
    w.WStr(node.getText());
    w.WStr(node.getFontName());
    w.I32(node.getFontSize());
    w.I32(node.getTextLayout());
    // Kept exactly as given, even while a project is packed.
    w.WStr(node.getImageFileName());
    w.U32(node.getColor());
    w.F32(node.getAlpha());
    w.I32(node.getSizeMode());
    w.F32(node.getWidth());
    w.F32(node.getHeight());
    w.F32(node.getScreenOrgPtX());
    w.F32(node.getScreenOrgPtY());
    w.F32(node.getX());
    w.F32(node.getY());
    w.F32(node.getRealDepth());
    w.F32(node.getRotation());
    return 0;
}

// A class without a record part of its own is stored as its nearest base
// that has one.
template <class Record> ObjectKind KindOf(uint8_t typeCode, ObjectKind::Create create) {
    return MakeObjectKind<Record, ReadRecord, WriteRecord>(typeCode, create);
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

/*
 * Pairs one ReadRecord with one WriteRecord for each stored class. Both must take the same values
 * in the same order and widths, because a value left out on one side shifts those after it. Both
 * lock the object, pass it to the visitor as its base class, then handle names, field tables and
 * lists. RegisterModelKinds joins each pair with a type code and a factory for ObjectKinds, so it
 * has to run before the registry is asked for these types. What a read or write carries along is
 * held by the visitor, not here.
 */
#include "models/ModelKinds.h"

#include <algorithm>

#include "FeatureLayer/CFeatureStyle.h"
#include "FeatureLayer/FeatureBlockKinds.h"
#include "core/MathConstants.h"
#include "models/CCharacter.h"
#include "models/CDynamicObject.h"
#include "models/CFeatureBlockModel.h"
#include "models/CModel.h"
#include "models/CTerrainRoute.h"
#include "models/CTerrainVideo.h"
#include "models/ParticleEffect.h"
#include "scene/ObjectKind.h"
#include "scene/ReadVisitor.h"
#include "scene/RecordFields.h"
#include "scene/RecordFormat.h"
#include "scene/RecordWriter.h"
#include "scene/WriteVisitor.h"

// How models, moving objects, camera routes, terrain videos and particle effects are stored in
// project and group files. Each class reads and writes its own part after its base's; the flat runs
// of fields are described once (RecordFields) and walked by both directions, the lists and the
// conditional parts are written out beside them.

namespace {

using W = RecordWire;

// A model's fields after its file's name.
const RecordField<CModel> kModelFields[] = {
    FieldVia<W::F64, &CModel::GetScaleFactor, &CModel::SetScaleFactor>("scaleFactor"),
    FieldVia<W::Flag, &CModel::GetFlipTexture, &CModel::SetFlipTexture>("flipTexture"),
    FieldVia<W::U8, &CModel::GetModelType, &CModel::SetModelType>("modelType"),
};

// A moving object's first fields, before its file's name.
const RecordField<CDynamicObject> kDynamicKindFields[] = {
    FieldVia<W::U8, &CDynamicObject::GetMotionStyle, &CDynamicObject::SetMotionStyle>(
        "motionStyle"),
    FieldVia<W::U8, &CDynamicObject::GetDynamicType, &CDynamicObject::SetDynamicType>(
        "dynamicType"),
};

// A moving object's fields after its text, before its turn speed. Files up to
// version 4 keep the height style here rather than in the location part.
const RecordField<CDynamicObject> kDynamicLookFields[] = {
    FieldVia<W::I32, &CDynamicObject::GetFontSize, &CDynamicObject::SetFontSize>("fontSize"),
    FieldVia<W::I32, &CDynamicObject::GetFontStyle, &CDynamicObject::SetFontStyle>("fontStyle"),
    FieldVia<W::F64, &CDynamicObject::GetScaleFactor, &CDynamicObject::SetScaleFactor>(
        "scaleFactor"),
    FieldVia<W::Flag, &CDynamicObject::GetFlipTexture, &CDynamicObject::SetFlipTexture>(
        "flipTexture"),
    FieldVia<W::U8, &CDynamicObject::GetHeightStyle, &CDynamicObject::SetHeightStyle,
             CDynamicObject>("heightStyle")
        .Until(RecordFormat::kLastVersionWithoutHeightStyleInLocation),
};

// A camera route's flags before its waypoints.
const RecordField<CTerrainRoute> kRouteFields[] = {
    FieldVia<W::Flag, &CTerrainRoute::GetHeightRelativeToGround,
             &CTerrainRoute::SetHeightRelativeToGround>("heightRelativeToGround"),
    FieldVia<W::I32, &CTerrainRoute::GetAutoRepeate, &CTerrainRoute::SetAutoRepeate>("autoRepeat"),
    FieldVia<W::Flag, &CTerrainRoute::GetUseElevation, &CTerrainRoute::SetUseElevation>(
        "useElevation"),
    FieldVia<W::Flag, &CTerrainRoute::GetUseSpeed, &CTerrainRoute::SetUseSpeed>("useSpeed"),
    FieldVia<W::Flag, &CTerrainRoute::GetUseCameraOffset, &CTerrainRoute::SetUseCameraOffset>(
        "useCameraOffset"),
};

// A terrain video's fields after its two files' names.
const RecordField<CTerrainVideo> kTerrainVideoFields[] = {
    FieldVia<W::Flag, &CTerrainVideo::GetUseTelemetry, &CTerrainVideo::SetUseTelemetry>(
        "useTelemetry"),
    FieldVia<W::F64, &CTerrainVideo::GetProjectionFieldOfView,
             &CTerrainVideo::SetProjectionFieldOfView>("projectionFieldOfView"),
    FieldVia<W::Flag, &CTerrainVideo::GetShowProjectionLines,
             &CTerrainVideo::SetShowProjectionLines>("showProjectionLines"),
    FieldVia<W::F64, &CTerrainVideo::GetVideoOpacity, &CTerrainVideo::SetVideoOpacity>(
        "videoOpacity"),
    FieldVia<W::Flag, &CTerrainVideo::GetShowProjector, &CTerrainVideo::SetShowProjector>(
        "showProjector"),
    FieldVia<W::F64, &CTerrainVideo::GetProjectorLength, &CTerrainVideo::SetProjectorLength>(
        "projectorLength"),
    FieldVia<W::I32, &CTerrainVideo::GetVolume, &CTerrainVideo::SetVolume>("volume"),
    FieldVia<W::Flag, &CTerrainVideo::GetMute, &CTerrainVideo::SetMute>("mute"),
    FieldVia<W::Flag, &CTerrainVideo::GetPlayVideoOnStartup, &CTerrainVideo::SetPlayVideoOnStartup>(
        "playVideoOnStartup"),
};

// A particle effect's particle system, after its affectors.
const RecordField<ParticleSystem> kParticleSystemFields[] = {
    FieldAt<W::F32, &ParticleSystem::density>("density"),
    FieldAt<W::F32, &ParticleSystem::lifetimeMin>("lifetimeMin"),
    FieldAt<W::F32, &ParticleSystem::lifetimeMax>("lifetimeMax"),
    FieldAt<W::F32, &ParticleSystem::angularSpeedMin>("angularSpeedMin"),
    FieldAt<W::F32, &ParticleSystem::angularSpeedMax>("angularSpeedMax"),
    FieldAt<W::F64, &ParticleSystem::widthBirth>("widthBirth"),
    FieldAt<W::F64, &ParticleSystem::heightBirth>("heightBirth"),
    FieldAt<W::F64, &ParticleSystem::widthDeath>("widthDeath"),
    FieldAt<W::F64, &ParticleSystem::heightDeath>("heightDeath"),
    FieldAt<W::F32, &ParticleSystem::sizeScale>("sizeScale"),
};

// The lock is held from the base part to the last field. The result is 0 whatever was read: a file
// name that cannot be used is told to the visitor and does not stop the record.
long ReadRecord(ReadVisitor &visitor, CModel &node) {
    RecordReader &reader = visitor.Reader();
    ScopedLock lock(node);
    // The cast selects the visitor's overload for the base, whose values stand first in the record
    // and have to be consumed before the file name.
    visitor.apply(static_cast<CRenderable &>(node));
    const std::wstring file = reader.WStr();
    // The name has been consumed by now, so a failed check only skips the setter and the fields
    // after it still line up. SetModelFileName runs as an argument of the report, which receives
    // its result.
    if (visitor.CheckResource(node.GetType(), file))
        visitor.ReportSetterFailure(node.GetType(), file, node.SetModelFileName(file));
    ReadFields<CModel>(visitor, node, node.GetType(), kModelFields);
    return 0;
}

// Follows the order in which WriteRecord lays the values down. The kind fields come before the
// file name, so the motion style and dynamic type are already set when SetFileName runs.
long ReadRecord(ReadVisitor &visitor, CDynamicObject &node) {
    RecordReader &reader = visitor.Reader();
    ScopedLock lock(node);
    visitor.apply(static_cast<CRenderable &>(node));
    const uint8_t type = node.GetType();
    ReadFields<CDynamicObject>(visitor, node, type, kDynamicKindFields);
    const std::wstring file = reader.WStr();
    if (visitor.CheckResource(type, file))
        visitor.ReportSetterFailure(type, file, node.SetFileName(file));
    const std::wstring text = reader.WStr();
    // An empty text is not passed on, so the object keeps the one it has. The font name below is
    // treated the same way.
    if (!text.empty())
        node.SetText(text);
    const std::wstring fontName = reader.WStr();
    if (!fontName.empty())
        node.SetFontName(fontName);
    ReadFields<CDynamicObject>(visitor, node, type, kDynamicLookFields);
    node.SetTurnSpeedRadians(reader.F64());
    node.SetCircularRout(reader.Flag());
    // The argument is the size of one stored waypoint: a position and an 8-byte speed. A value
    // added to the loop has to be added to this sum too.
    const int32_t count = reader.Count(RecordFormat::kVec3Bytes + 8);
    for (int32_t i = 0; i < count; ++i) {
        DynamicWaypoint waypoint;
        waypoint.position = visitor.ReadVec3();
        waypoint.speed = reader.F64();
        node.AppendWaypoint(waypoint);
    }
    // The route starts again from its first leg where the object was saved.
    const kmt::Vector3D position = node.GetPosition();
    const kmt::Vector3D orientation = node.GetOritation();
    // Needs the waypoints, so it stays after the loop. Position and orientation are taken before
    // this call and set again after it, since a restart may move the object to the start of its
    // route.
    node.RestartRoute(0);
    node.SetPosition(position);
    node.SetOritation(orientation);
    return 0;
}

// A route goes through CInfoTreeItem, not CRenderable, so its record begins with a different base
// part from the other classes here. WriteRecord makes the same choice, and the two must change
// together.
long ReadRecord(ReadVisitor &visitor, CTerrainRoute &node) {
    RecordReader &reader = visitor.Reader();
    ScopedLock lock(node);
    visitor.apply(static_cast<CInfoTreeItem &>(node));
    ReadFields<CTerrainRoute>(visitor, node, node.GetType(), kRouteFields);
    // Position, tangent, six values and at least the name's count.
    const int32_t count = reader.Count(2 * RecordFormat::kVec3Bytes + 6 * 8 + 4);
    // The index stands between the count and the waypoints in the record, so it is set while the
    // stored waypoints are still to be appended.
    node.SetCurrentWaypoint(reader.I32(node.GetCurrentWaypoint()));
    // The count alone does not end the loop: once the reader has failed no further waypoint is
    // begun, so a record cut short does not fill the route up to its stated count.
    for (int32_t i = 0; i < count && !reader.Failed(); ++i) {
        CRouteWaypoint waypoint;
        waypoint.position = visitor.ReadVec3();
        // The tangent is kept outside the waypoint because WriteRecord takes it from the route's
        // spline. It is handed over beside the waypoint for the same reason.
        const kmt::Vector3D tangent = visitor.ReadVec3();
        for (double &value : waypoint.values)
            value = reader.F64();
        waypoint.name = reader.WStr();
        node.AppendStoredWaypoint(waypoint, tangent);
    }
    return 0;
}

long ReadRecord(ReadVisitor &visitor, CTerrainVideo &node) {
    RecordReader &reader = visitor.Reader();
    ScopedLock lock(node);
    visitor.apply(static_cast<CRenderable &>(node));
    const uint8_t type = node.GetType();
    const std::wstring video = reader.WStr();
    // This setter answers true for success, so there is no error value to pass on and the report
    // gets a fixed 1. The telemetry file below follows the same pattern.
    if (visitor.CheckResource(type, video) && !node.SetVideoFileName(video))
        visitor.ReportSetterFailure(type, video, 1);
    const std::wstring telemetry = reader.WStr();
    if (visitor.CheckResource(type, telemetry) && !node.SetTelemetryFileName(telemetry))
        visitor.ReportSetterFailure(type, telemetry, 1);
    ReadFields<CTerrainVideo>(visitor, node, type, kTerrainVideoFields);
    return 0;
}

// Most of this record is read by hand, because its values go through setters of the emitter and
// the affectors. Reads follow the order of WriteRecord, even where the setters are called in
// another order.
long ReadRecord(ReadVisitor &visitor, ParticleEffect &node) {
    RecordReader &reader = visitor.Reader();
    ScopedLock lock(node);
    visitor.apply(static_cast<CRenderable &>(node));
    // The effect keeps the name even when the file is missing.
    const std::wstring texture = visitor.StoredResource(node.GetType(), reader.WStr());
    if (!texture.empty())
        node.setTextureFileName(texture);
    node.setWindDirection(reader.F64(node.getWindDirection()));
    node.setWindForce(reader.F64(node.getWindForce()));
    // WriteRecord stores 0 for a box. That number, like any other than 1 and 2, leaves the
    // effect's present emitter type alone.
    const int32_t emitterKind = reader.I32();
    if (emitterKind == 1)
        node.setEmitterType(EmitterPoint);
    else if (emitterKind == 2)
        node.setEmitterType(EmitterEllipsoid);
    // Read into locals because the record holds width, depth, height while the setters are called
    // as width, height, depth. Nesting the reads in those calls would swap depth and height.
    const double halfWidth = reader.F64(node.getEmitterHalfWidth());
    const double halfDepth = reader.F64(node.getEmitterHalfDepth());
    const double halfHeight = reader.F64(node.getEmitterHalfHeight());
    node.setEmitterHalfWidth(halfWidth);
    node.setEmitterHalfHeight(halfHeight);
    node.setEmitterHalfDepth(halfDepth);
    node.setEmittionRate(reader.F64(node.getEmittionRate()));
    node.setEmittionAngle(reader.F64(node.getEmittionAngle()));
    node.setParticleColorBirth(reader.U32(node.getParticleColorBirth()));
    node.setParticleColorDeath(reader.U32(node.getParticleColorDeath()));
    // WriteRecord puts the emitter's duration in this place and the elapsed time in the next.
    const double startTime = reader.F64();
    reader.F64(); // the elapsed time: a restarted emitter begins at 0
    node.emitterStart(startTime);
    node.setEmittionVelocityMin(reader.F64(node.getEmittionVelocityMin()));
    node.setEmittionVelocityMax(reader.F64(node.getEmittionVelocityMax()));
    // Two statements fix the order of the reads. As arguments of one call they could be evaluated
    // either way round, and heading and pitch might change places.
    const double heading = reader.F64();
    const double pitch = reader.F64();
    node.setEmitterOrientation(heading, pitch);
    // No count is stored. Both directions walk getAffectors, so the number and order of affectors
    // an effect holds are part of the format.
    for (ParticleAffector &affector : node.getAffectors()) {
        // Kind, flags and three parameters are consumed before the kind is examined, so an unknown
        // kind still leaves the reader at the next affector. The -1 matches none of the kinds
        // below.
        const int32_t kind = reader.I32(-1);
        // Only 1 counts as set; 0 or 2 gives false. The flags are stored for an unknown kind as
        // well.
        affector.firstFlag = reader.I32() == 1;
        affector.secondFlag = reader.I32() == 1;
        double parameters[3];
        for (double &parameter : parameters)
            parameter = reader.F64();
        // Each record restores its own affector. (Handing the wind's values
        // to the force affector would overwrite the force read before it.)
        if (kind == 0) {
            node.enableAffector(AffectorForce);
            node.setForceAffectorParameter(parameters[0], parameters[1], parameters[2]);
        } else if (kind == 10) {
            node.enableAffector(AffectorAcceleration);
            node.setAccelAffectorParameter(parameters[0], parameters[1], parameters[2]);
        } else if (kind == 50) {
            node.enableAffector(AffectorWind);
            // The wind has no setter call here: its values go straight into the affector being
            // read, the same array WriteRecord takes them from.
            std::copy(parameters, parameters + 3, affector.parameters);
        }
    }
    ReadFields<ParticleSystem>(visitor, node.getParticleSystem(), node.GetType(),
                               kParticleSystemFields);
    // Read and not applied: the attachment is made by the host again.
    reader.I32();
    reader.Str8();
    visitor.ReadVec3();
    return 0;
}

long WriteRecord(WriteVisitor &visitor, CModel &node) {
    ScopedLock lock(node);
    visitor.apply(static_cast<CRenderable &>(node));
    visitor.WritePath(node.GetModelFileName());
    WriteFields<CModel>(visitor, node, kModelFields);
    return 0;
}

// No progress along the route is written in this part, which is why ReadRecord restarts the route
// at leg 0.
long WriteRecord(WriteVisitor &visitor, CDynamicObject &node) {
    ScopedLock lock(node);
    visitor.apply(static_cast<CRenderable &>(node));
    RecordWriter w(visitor.Stream());
    WriteFields<CDynamicObject>(visitor, node, kDynamicKindFields);
    visitor.WritePath(node.GetFileName());
    // Text and font name are written even when empty, since ReadRecord takes both strings before
    // it looks at them.
    w.WStr(node.GetText());
    w.WStr(node.GetFontName());
    WriteFields<CDynamicObject>(visitor, node, kDynamicLookFields);
    // GetTurnSpeed is in degrees and the record in radians: 90 is stored as about 1.5708, which
    // ReadRecord hands to SetTurnSpeedRadians without converting it.
    w.F64(node.GetTurnSpeed() * kmt::math::kDegToRad);
    w.Flag(node.GetCircularRout());
    const std::vector<DynamicWaypoint> &waypoints = node.GetWaypoints();
    w.I32(static_cast<int32_t>(waypoints.size()));
    for (const DynamicWaypoint &waypoint : waypoints) {
        w.Vec3(waypoint.position);
        w.F64(waypoint.speed);
    }
    return 0;
}

long WriteRecord(WriteVisitor &visitor, CTerrainRoute &node) {
    ScopedLock lock(node);
    visitor.apply(static_cast<CInfoTreeItem &>(node));
    RecordWriter w(visitor.Stream());
    WriteFields<CTerrainRoute>(visitor, node, kRouteFields);
    const std::vector<CRouteWaypoint> &waypoints = node.GetWaypoints();
    w.I32(static_cast<int32_t>(waypoints.size()));
    // Has to follow the count directly, because ReadRecord takes both before the first waypoint.
    w.I32(node.GetCurrentWaypoint());
    const Spline &spline = node.GetTangentSpline();
    const std::vector<kmt::Vector3D> &tangents = spline.GetTangents();
    for (size_t i = 0; i < waypoints.size(); ++i) {
        const CRouteWaypoint &waypoint = waypoints[i];
        w.Vec3(waypoint.position);
        // Tangents are used only when there are at least as many as waypoints. With 4 waypoints
        // and 3 tangents, all four get a default vector, so the index stays in range and each
        // waypoint keeps its full size in the record.
        w.Vec3(tangents.size() >= waypoints.size() ? tangents[i] : kmt::Vector3D());
        for (double value : waypoint.values)
            w.F64(value);
        w.WStr(waypoint.name);
    }
    return 0;
}

long WriteRecord(WriteVisitor &visitor, CTerrainVideo &node) {
    ScopedLock lock(node);
    visitor.apply(static_cast<CRenderable &>(node));
    // Video first, then telemetry: the names carry no mark of their own, and ReadRecord tells them
    // apart by their order.
    visitor.WritePath(node.GetVideoFileName());
    visitor.WritePath(node.GetTelemetryFileName());
    WriteFields<CTerrainVideo>(visitor, node, kTerrainVideoFields);
    return 0;
}

long WriteRecord(WriteVisitor &visitor, ParticleEffect &node) {
    ScopedLock lock(node);
    visitor.apply(static_cast<CRenderable &>(node));
    RecordWriter w(visitor.Stream());
    visitor.WritePath(node.getTextureFileName());
    w.F64(node.getWindDirection());
    w.F64(node.getWindForce());
    int32_t emitterKind = 0;
    // An effect without an emitter is treated as a box, so it is stored as kind 0 like a real box.
    const int32_t emitterType = node.getEmitter() ? node.getEmitter()->getType() : EmitterBox;
    if (emitterType == EmitterPoint)
        emitterKind = 1;
    else if (emitterType == EmitterEllipsoid)
        emitterKind = 2;
    w.I32(emitterKind);
    w.F64(node.getEmitterHalfWidth());
    // Depth goes before height, matching the order of the reads.
    w.F64(node.getEmitterHalfDepth());
    w.F64(node.getEmitterHalfHeight());
    w.F64(node.getEmittionRate());
    w.F64(node.getEmittionAngle());
    w.U32(node.getParticleColorBirth());
    w.U32(node.getParticleColorDeath());
    w.F64(node.getEmitterDuration());
    // ReadRecord steps over this value, but it has to be written so that the velocities after it
    // are found in their place.
    w.F64(node.getEmitterElapsed());
    w.F64(node.getEmittionVelocityMin());
    w.F64(node.getEmittionVelocityMax());
    w.F64(node.getEmitterYaw());
    w.F64(node.getEmitterPitch());
    for (const ParticleAffector &affector : node.getAffectors()) {
        // An affector that is neither acceleration nor wind is stored as 0, which ReadRecord takes
        // for the force. A new affector type therefore needs a number here and a branch there.
        int32_t kind = 0;
        if (affector.id == AffectorAcceleration)
            kind = 10;
        else if (affector.id == AffectorWind)
            kind = 50;
        w.I32(kind);
        w.I32(affector.firstFlag ? 1 : 0);
        w.I32(affector.secondFlag ? 1 : 0);
        // ReadRecord takes exactly three values for each affector, so the length of this array is
        // part of the format.
        for (double parameter : affector.parameters)
            w.F64(parameter);
    }
    const ParticleSystem &system = node.getParticleSystem();
    WriteFields<ParticleSystem>(visitor, system, kParticleSystemFields);
    // Kinds 1 and 2 are stored as they are and others become 0, so a 3 is written as 0.
    w.I32(system.attachedKind == 1 || system.attachedKind == 2 ? system.attachedKind : 0);
    w.Str8(system.attachedId);
    // The attachment offset slot: the attachment is made again by the host.
    w.Vec3(kmt::Vector3D());
    return 0;
}

// The described fields of each record, by the record's class.
std::vector<RecordFieldInfo> Description(CModel *) {
    // Only the table is described. The base part and the file name are not in this list.
    return Described(kModelFields);
}
std::vector<RecordFieldInfo> Description(CDynamicObject *) {
    // The tables are given in the order of the record. The names, text, turn speed and waypoints
    // lie between or after them and are not described.
    return Described(kDynamicKindFields, kDynamicLookFields);
}
std::vector<RecordFieldInfo> Description(CTerrainRoute *) {
    return Described(kRouteFields);
}
std::vector<RecordFieldInfo> Description(CTerrainVideo *) {
    return Described(kTerrainVideoFields);
}
std::vector<RecordFieldInfo> Description(ParticleEffect *) {
    // Covers the particle system alone; the emitter and affector values read by hand do not
    // appear.
    return Described(kParticleSystemFields);
}

// A class without a record part of its own is stored as its nearest base
// that has one.
template <class Record> ObjectKind KindOf(uint8_t typeCode, ObjectKind::Create create) {
    // Record picks the ReadRecord and WriteRecord overloads. The null pointer only selects a
    // Description overload by its type and is not dereferenced there.
    return MakeObjectKind<Record, ReadRecord, WriteRecord>(
        typeCode, create, [] { return Description(static_cast<Record *>(nullptr)); });
}

} // namespace

void RegisterModelKinds() {
    // CCharacter has its own type code and factory but uses the record functions of
    // CDynamicObject. Values of its own would need a separate pair of functions and a Description.
    const ObjectKind kinds[] = {
        KindOf<CModel>(CModel::kType, CreateDefault<CModel>),
        KindOf<CTerrainRoute>(CTerrainRoute::kType, CreateDefault<CTerrainRoute>),
        KindOf<CDynamicObject>(CDynamicObject::kType, CreateDefault<CDynamicObject>),
        KindOf<CDynamicObject>(CCharacter::kType, CreateDefault<CCharacter>),
        KindOf<CTerrainVideo>(CTerrainVideo::kType, CreateDefault<CTerrainVideo>),
        KindOf<ParticleEffect>(ParticleEffect::kType, CreateDefault<ParticleEffect>),
    };
    for (const ObjectKind &kind : kinds)
        ObjectKinds::Register(kind);
    FeatureBlockKinds::Register(CFeatureStyle::Model, &CFeatureBlockModel::Make);
    InstallModelRegistryHooks();
}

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
#include "scene/RecordFormat.h"
#include "scene/RecordWriter.h"
#include "scene/WriteVisitor.h"

// How models, moving objects, camera routes, terrain videos and particle effects are stored in
// project and group files. Each class reads and writes its own part after its base's, in the same
// order.

namespace {

long ReadRecord(ReadVisitor &visitor, CModel &node) {
    RecordReader &reader = visitor.Reader();
    ScopedLock lock(node);
    visitor.apply(static_cast<CRenderable &>(node));
    const std::wstring file = reader.WStr();
    if (visitor.CheckResource(node.GetType(), file))
        visitor.ReportSetterFailure(node.GetType(), file, node.SetModelFileName(file));
    node.SetScaleFactor(reader.F64(node.GetScaleFactor()));
    node.SetFlipTexture(reader.Flag());
    node.SetModelType(static_cast<ModelTypeCode>(reader.U8()));
    return 0;
}

long ReadRecord(ReadVisitor &visitor, CDynamicObject &node) {
    RecordReader &reader = visitor.Reader();
    ScopedLock lock(node);
    visitor.apply(static_cast<CRenderable &>(node));
    const uint8_t type = node.GetType();
    node.SetMotionStyle(static_cast<DynamicMotionStyle>(reader.U8()));
    node.SetDynamicType(static_cast<DynamicObjectType>(reader.U8()));
    const std::wstring file = reader.WStr();
    if (visitor.CheckResource(type, file))
        visitor.ReportSetterFailure(type, file, node.SetFileName(file));
    const std::wstring text = reader.WStr();
    if (!text.empty())
        node.SetText(text);
    const std::wstring fontName = reader.WStr();
    if (!fontName.empty())
        node.SetFontName(fontName);
    node.SetFontSize(reader.I32(node.GetFontSize()));
    node.SetFontStyle(reader.I32(node.GetFontStyle()));
    node.SetScaleFactor(reader.F64(node.GetScaleFactor()));
    node.SetFlipTexture(reader.Flag());
    if (!RecordFormat::HeightStyleInLocation(visitor.Version()))
        node.SetHeightStyle(static_cast<HeightStyleCode>(reader.U8(HeightAbsolute)));
    node.SetTurnSpeedRadians(reader.F64());
    node.SetCircularRout(reader.Flag());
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
    node.RestartRoute(0);
    node.SetPosition(position);
    node.SetOritation(orientation);
    return 0;
}

long ReadRecord(ReadVisitor &visitor, CTerrainRoute &node) {
    RecordReader &reader = visitor.Reader();
    ScopedLock lock(node);
    visitor.apply(static_cast<CInfoTreeItem &>(node));
    node.SetHeightRelativeToGround(reader.Flag());
    node.SetAutoRepeate(reader.I32(node.GetAutoRepeate()));
    node.SetUseElevation(reader.Flag());
    node.SetUseSpeed(reader.Flag());
    node.SetUseCameraOffset(reader.Flag());
    // Position, tangent, six values and at least the name's count.
    const int32_t count = reader.Count(2 * RecordFormat::kVec3Bytes + 6 * 8 + 4);
    node.SetCurrentWaypoint(reader.I32(node.GetCurrentWaypoint()));
    for (int32_t i = 0; i < count && !reader.Failed(); ++i) {
        CRouteWaypoint waypoint;
        waypoint.position = visitor.ReadVec3();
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
    if (visitor.CheckResource(type, video) && !node.SetVideoFileName(video))
        visitor.ReportSetterFailure(type, video, 1);
    const std::wstring telemetry = reader.WStr();
    if (visitor.CheckResource(type, telemetry) && !node.SetTelemetryFileName(telemetry))
        visitor.ReportSetterFailure(type, telemetry, 1);
    node.SetUseTelemetry(reader.Flag());
    node.SetProjectionFieldOfView(reader.F64(node.GetProjectionFieldOfView()));
    node.SetShowProjectionLines(reader.Flag());
    node.SetVideoOpacity(reader.F64(node.GetVideoOpacity()));
    node.SetShowProjector(reader.Flag());
    node.SetProjectorLength(reader.F64(node.GetProjectorLength()));
    node.SetVolume(reader.I32(node.GetVolume()));
    node.SetMute(reader.Flag());
    node.SetPlayVideoOnStartup(reader.Flag());
    return 0;
}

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
    const int32_t emitterKind = reader.I32();
    if (emitterKind == 1)
        node.setEmitterType(EmitterPoint);
    else if (emitterKind == 2)
        node.setEmitterType(EmitterEllipsoid);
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
    const double startTime = reader.F64();
    reader.F64(); // the elapsed time: a restarted emitter begins at 0
    node.emitterStart(startTime);
    node.setEmittionVelocityMin(reader.F64(node.getEmittionVelocityMin()));
    node.setEmittionVelocityMax(reader.F64(node.getEmittionVelocityMax()));
    const double heading = reader.F64();
    const double pitch = reader.F64();
    node.setEmitterOrientation(heading, pitch);
    for (ParticleAffector &affector : node.getAffectors()) {
        const int32_t kind = reader.I32(-1);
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
            std::copy(parameters, parameters + 3, affector.parameters);
        }
    }
    ParticleSystem &system = node.getParticleSystem();
    system.density = reader.F32(system.density);
    system.lifetimeMin = reader.F32(system.lifetimeMin);
    system.lifetimeMax = reader.F32(system.lifetimeMax);
    system.angularSpeedMin = reader.F32(system.angularSpeedMin);
    system.angularSpeedMax = reader.F32(system.angularSpeedMax);
    system.widthBirth = reader.F64(system.widthBirth);
    system.heightBirth = reader.F64(system.heightBirth);
    system.widthDeath = reader.F64(system.widthDeath);
    system.heightDeath = reader.F64(system.heightDeath);
    system.sizeScale = reader.F32(system.sizeScale);
    // Read and not applied: the attachment is made by the host again.
    reader.I32();
    reader.Str8();
    visitor.ReadVec3();
    return 0;
}

long WriteRecord(WriteVisitor &visitor, CModel &node) {
    ScopedLock lock(node);
    visitor.apply(static_cast<CRenderable &>(node));
    RecordWriter w(visitor.Stream());
    visitor.WritePath(node.GetModelFileName());
    w.F64(node.GetScaleFactor());
    w.Flag(node.GetFlipTexture());
    w.U8(static_cast<uint8_t>(node.GetModelType()));
    return 0;
}

long WriteRecord(WriteVisitor &visitor, CDynamicObject &node) {
    ScopedLock lock(node);
    visitor.apply(static_cast<CRenderable &>(node));
    RecordWriter w(visitor.Stream());
    w.U8(static_cast<uint8_t>(node.GetMotionStyle()));
    w.U8(static_cast<uint8_t>(node.GetDynamicType()));
    visitor.WritePath(node.GetFileName());
    w.WStr(node.GetText());
    w.WStr(node.GetFontName());
    w.I32(node.GetFontSize());
    w.I32(node.GetFontStyle());
    w.F64(node.GetScaleFactor());
    w.Flag(node.GetFlipTexture());
    if (!RecordFormat::HeightStyleInLocation(visitor.Version()))
        w.U8(static_cast<uint8_t>(node.GetHeightStyle()));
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
    w.Flag(node.GetHeightRelativeToGround());
    w.I32(node.GetAutoRepeate());
    w.Flag(node.GetUseElevation());
    w.Flag(node.GetUseSpeed());
    w.Flag(node.GetUseCameraOffset());
    const std::vector<CRouteWaypoint> &waypoints = node.GetWaypoints();
    w.I32(static_cast<int32_t>(waypoints.size()));
    w.I32(node.GetCurrentWaypoint());
    const Spline &spline = node.GetTangentSpline();
    const std::vector<kmt::Vector3D> &tangents = spline.GetTangents();
    for (size_t i = 0; i < waypoints.size(); ++i) {
        const CRouteWaypoint &waypoint = waypoints[i];
        w.Vec3(waypoint.position);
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
    RecordWriter w(visitor.Stream());
    visitor.WritePath(node.GetVideoFileName());
    visitor.WritePath(node.GetTelemetryFileName());
    w.Flag(node.GetUseTelemetry());
    w.F64(node.GetProjectionFieldOfView());
    w.Flag(node.GetShowProjectionLines());
    w.F64(node.GetVideoOpacity());
    w.Flag(node.GetShowProjector());
    w.F64(node.GetProjectorLength());
    w.I32(node.GetVolume());
    w.Flag(node.GetMute());
    w.Flag(node.GetPlayVideoOnStartup());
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
    const int32_t emitterType = node.getEmitter() ? node.getEmitter()->getType() : EmitterBox;
    if (emitterType == EmitterPoint)
        emitterKind = 1;
    else if (emitterType == EmitterEllipsoid)
        emitterKind = 2;
    w.I32(emitterKind);
    w.F64(node.getEmitterHalfWidth());
    w.F64(node.getEmitterHalfDepth());
    w.F64(node.getEmitterHalfHeight());
    w.F64(node.getEmittionRate());
    w.F64(node.getEmittionAngle());
    w.U32(node.getParticleColorBirth());
    w.U32(node.getParticleColorDeath());
    w.F64(node.getEmitterDuration());
    w.F64(node.getEmitterElapsed());
    w.F64(node.getEmittionVelocityMin());
    w.F64(node.getEmittionVelocityMax());
    w.F64(node.getEmitterYaw());
    w.F64(node.getEmitterPitch());
    for (const ParticleAffector &affector : node.getAffectors()) {
        int32_t kind = 0;
        if (affector.id == AffectorAcceleration)
            kind = 10;
        else if (affector.id == AffectorWind)
            kind = 50;
        w.I32(kind);
        w.I32(affector.firstFlag ? 1 : 0);
        w.I32(affector.secondFlag ? 1 : 0);
        for (double parameter : affector.parameters)
            w.F64(parameter);
    }
    const ParticleSystem &system = node.getParticleSystem();
    w.F32(system.density);
    w.F32(system.lifetimeMin);
    w.F32(system.lifetimeMax);
    w.F32(system.angularSpeedMin);
    w.F32(system.angularSpeedMax);
    w.F64(system.widthBirth);
    w.F64(system.heightBirth);
    w.F64(system.widthDeath);
    w.F64(system.heightDeath);
    w.F32(system.sizeScale);
    w.I32(system.attachedKind == 1 || system.attachedKind == 2 ? system.attachedKind : 0);
    w.Str8(system.attachedId);
    // The attachment offset slot: the attachment is made again by the host.
    w.Vec3(kmt::Vector3D());
    return 0;
}

// A class without a record part of its own is stored as its nearest base
// that has one.
template <class Record> ObjectKind KindOf(uint8_t typeCode, ObjectKind::Create create) {
    return MakeObjectKind<Record, ReadRecord, WriteRecord>(typeCode, create);
}

} // namespace

void RegisterModelKinds() {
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

/*
 * Builds the model family of scene objects: camera routes, moving objects, characters, models,
 * particle effects and terrain videos. Each method hands ObjectFactory the window handle, the
 * group id and a lambda that constructs one object, and returns the typed pointer that comes back.
 * Most settings are made inside that lambda, so the object is configured before the factory
 * receives it. Characters get their motion style in a second callback, and videos are opened,
 * started and placed after the factory call.
 */
#include "scene/ObjectManager.h"

#include "models/CCharacter.h"
#include "models/CDynamicObject.h"
#include "models/CModel.h"
#include "models/CTerrainRoute.h"
#include "models/CTerrainVideo.h"
#include "models/ParticleEffect.h"
#include "scene/ObjectFactory.h"

// The factories of the model family.

CTerrainRoute *ObjectManager::CreateRoute(const HWND &hWnd, HeightStyleCode style,
                                          const std::string &groupId, const wchar_t *description) {
    // The lambda captures the arguments by reference, so it is valid only during this call; the
    // same holds for the other lambdas here.
    return ObjectFactory::Produce(
        hWnd, groupId, [&](ISceneWindow &) { return new CTerrainRoute(style, description); });
}

// Where a new moving object stands until it is given waypoints.
static const kmt::Vector3D kDynamicObjectStart(5102509.600000001, 0.0, 0.0);

CDynamicObject *ObjectManager::CreateDynamicObject(const HWND &hWnd,
                                                   DynamicMotionStyle motionStyle,
                                                   DynamicObjectType type, const wchar_t *file,
                                                   double scale, HeightStyleCode style,
                                                   const std::string &groupId,
                                                   const wchar_t *description) {
    // A wstring must not be built from a null pointer, so a null file becomes an empty name.
    const std::wstring fileName = file ? file : L"";
    return ObjectFactory::Produce(hWnd, groupId, [&](ISceneWindow &) {
        auto *object = new CDynamicObject(kDynamicObjectStart, scale, style, description);
        object->SetMotionStyle(motionStyle);
        object->SetDynamicType(type);
        // The name goes in last, when the object already has its motion style and type.
        object->SetFileName(fileName);
        return object;
    });
}

// Where a new character stands until it is given waypoints.
static const kmt::Vector3D kCharacterStart(5740323.3, 0.0, 0.0);

// The object type is unnamed here: whatever the caller passes has no effect on a character.
CCharacter *ObjectManager::CreateCharacter(const HWND &hWnd, DynamicMotionStyle motionStyle,
                                           DynamicObjectType, const wchar_t *file, double scale,
                                           HeightStyleCode style, const std::string &groupId,
                                           const wchar_t *description) {
    const std::wstring fileName = file ? file : L"";
    return ObjectFactory::ProduceThen(
        hWnd, groupId,
        [&](ISceneWindow &window) {
            // The skinning program comes from the window, which is at hand only inside the lambda,
            // so the character cannot be built ahead of the factory call.
            auto *character = new CCharacter(kCharacterStart, fileName, scale, style, description,
                                             window.GetSkinningProgram());
            // The constructor has already received the name; the setter is skipped when there is
            // none.
            if (!fileName.empty())
                character->SetFileName(fileName);
            return character;
        },
        [&](CCharacter *character) { character->SetMotionStyle(motionStyle); });
}

CModel *ObjectManager::CreateModel(const HWND &hWnd, const kmt::Vector3D &position,
                                   const wchar_t *file, double yaw, double pitch, double roll,
                                   double scale, HeightStyleCode style, ModelTypeCode modelType,
                                   const std::string &groupId, const wchar_t *description) {
    const std::wstring fileName = file ? file : L"";
    return ObjectFactory::Produce(hWnd, groupId, [&](ISceneWindow &) {
        auto *model = new CModel(style, modelType, description);
        model->SetModelFileName(fileName);
        // Flag word 0: all six values given, in source coordinates and degrees.
        model->SetPosition(position.x, position.y, position.z, yaw, pitch, roll, 0);
        // The constructor of CModel takes no scale, unlike those of the moving object and the
        // character, so it is set separately.
        model->SetScaleFactor(scale);
        return model;
    });
}

ParticleEffect *ObjectManager::CreateParticleEffect(const HWND &hWnd, const std::string &groupId,
                                                    bool drawEmitterBox) {
    // Only the box flag is set; the caller gets an effect with its constructor's defaults for
    // everything else.
    return ObjectFactory::Produce(hWnd, groupId, [&](ISceneWindow &) {
        auto *effect = new ParticleEffect();
        effect->setDrawEmitterBoundingBox(drawEmitterBox);
        return effect;
    });
}

CTerrainVideo *ObjectManager::CreateVideoOnTerrain(const HWND &hWnd, const wchar_t *videoFile,
                                                   const kmt::Vector3D &position, double yaw,
                                                   double pitch, HeightStyleCode style,
                                                   const std::string &groupId,
                                                   const wchar_t *description) {
    CTerrainVideo *video = ObjectFactory::Produce(hWnd, groupId, [&](ISceneWindow &window) {
        return new CTerrainVideo(&window, style, description);
    });
    // Every step below dereferences the video, so a null from the factory ends the call here.
    if (!video)
        return nullptr;
    // Outside the scene lock, on an object its own lock guards: opening a
    // file takes a while.
    if (video->SetVideoFileName(videoFile ? videoFile : L"") && video->SetCurrentPosition(0.0))
        video->PlayVideo(zkPlay);
    // Flag word 0: all values given, in source coordinates and degrees.
    video->SetPosition(position.x, position.y, position.z, yaw, pitch, 0.0, 0);
    // A file that fails to open or rewind only skips PlayVideo: the video is still placed and
    // returned, so a non-null result does not mean that it is playing.
    return video;
}

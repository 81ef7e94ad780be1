#pragma once

#include "core/Export.h"
#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector3D.h"
#include "platform/window/WindowTypes.h"
#include "scene/SceneTypes.h"

class C2DPolygon;
class CBuilding;
enum BuildingStyleCode : int32_t;
class C3DArrow;
class C3DPolygon;
class CArc;
class CArrow;
class CBox;
class CCone;
class CCylinder;
class CCharacter;
class CDynamicObject;
enum DynamicMotionStyle : int32_t;
enum DynamicObjectType : int32_t;
class CDrawArray;
class CEllipse;
class CEllipsoid;
class CLocation;
class CModel;
class CPipeLine;
class CPolyline;
class CPolygonWater;
class CPyramid;
class CRectangle;
class CRegularPolygon;
class CSphere;
class CTerrainHole;
class CTerrainModifier;
class CTerrainRoute;
class CTerrainVideo;
class ImageLabel;
class Label;
class OverlayLabel;
class ParticleEffect;
class VideoLabel;
struct _ImageLabelStruct;
struct _LabelStruct;
struct _VideoLabelStruct;
class Object;
// Defined with the sphere (the factory only passes it on).
enum SphereStyle : int32_t;
enum ModelTypeCode : int32_t;
// Defined with the terrain modifier.
enum ElevationBehaviorMode : int32_t;

// The host's factory of scene objects. Each function builds one object for the
// current viewer window, places it, inserts it into a group of the
// information tree and returns it; the host deletes it through
// CInformationTree. Positions come in the current source coordinate system,
// angles in degrees. For every height style but absolute, the altitude is a
// height above the ground under the point.
//
// The common road: the current-window check, the scene lock, the group check
// ("__ROOT__" allowed), placement, construction, insertion. A wrong window or
// a missing group gives null and changes nothing. The factories of the kinds
// above the scene are defined in their folders (ObjectFactory.h).
class ORBELUNE_API ObjectManager {
public:
    ObjectManager() = delete;

    // Looks an id up in the current window's id map. "layer/GUID" names an
    // entity proxy of a scene layer (true even when there is none),
    // "layer/123" a geometry proxy of a feature layer.
    static bool GetObjectW(const HWND &hWnd, const std::string &id, Object *&object);

    static CLocation *CreateLocation(const HWND &hWnd, const kmt::Vector3D &position, double yaw,
                                     double pitch, HeightStyleCode style,
                                     const std::string &groupId, const wchar_t *description);
    static CRegularPolygon *CreateRegularPolygon(const HWND &hWnd, kmt::Vector3D centre,
                                                 double radius, int edges, unsigned long lineColor,
                                                 double fillAlpha, unsigned long fillColor,
                                                 HeightStyleCode style, const std::string &groupId,
                                                 const wchar_t *description);
    static CRegularPolygon *CreateCircle(const HWND &hWnd, kmt::Vector3D centre, double radius,
                                         int edges, unsigned long lineColor, double fillAlpha,
                                         unsigned long fillColor, HeightStyleCode style,
                                         const std::string &groupId, const wchar_t *description);
    static CCylinder *CreateCylinder(const HWND &hWnd, kmt::Vector3D baseCentre, double radius,
                                     double height, int segments, unsigned long lineColor,
                                     double fillAlpha, unsigned long fillColor,
                                     HeightStyleCode style, const std::string &groupId,
                                     const wchar_t *description);
    static CCone *CreateCone(const HWND &hWnd, kmt::Vector3D baseCentre, double radius,
                             double height, int segments, unsigned long lineColor, double fillAlpha,
                             unsigned long fillColor, HeightStyleCode style,
                             const std::string &groupId, const wchar_t *description);
    static CEllipse *CreateEllipse(const HWND &hWnd, kmt::Vector3D centre, double radius,
                                   double radius2, int segments, unsigned long lineColor,
                                   double fillAlpha, unsigned long fillColor, HeightStyleCode style,
                                   const std::string &groupId, const wchar_t *description);
    // The angles are handed to the arc unchanged.
    static CArc *CreateArc(const HWND &hWnd, kmt::Vector3D centre, double radius, double radius2,
                           double startAngle, double endAngle, int segments,
                           unsigned long lineColor, double fillAlpha, unsigned long fillColor,
                           HeightStyleCode style, const std::string &groupId,
                           const wchar_t *description);
    // Both points are converted to world coordinates without terrain height.
    static CPipeLine *CreatePipeLine(const HWND &hWnd, kmt::Vector3D start, kmt::Vector3D end,
                                     double radius, int segments, double startOffset,
                                     double endOffset, double fillAlpha, unsigned long fillColor,
                                     HeightStyleCode style, const std::string &groupId,
                                     const wchar_t *description);
    static CRectangle *CreateRectangle(const HWND &hWnd, kmt::Vector3D centre, double width,
                                       double depth, unsigned long lineColor, double fillAlpha,
                                       unsigned long fillColor, HeightStyleCode style,
                                       const std::string &groupId, const wchar_t *description);
    static CBox *CreateBox(const HWND &hWnd, kmt::Vector3D centre, double width, double depth,
                           double height, double yaw, unsigned long lineColor, double fillAlpha,
                           unsigned long fillColor, HeightStyleCode style,
                           const std::string &groupId, const wchar_t *description);
    static CPyramid *CreatePyramid(const HWND &hWnd, kmt::Vector3D baseCentre, double width,
                                   double depth, double height, double yaw, unsigned long lineColor,
                                   double fillAlpha, unsigned long fillColor, HeightStyleCode style,
                                   const std::string &groupId, const wchar_t *description);
    static CSphere *CreateSphere(const HWND &hWnd, kmt::Vector3D centre, double radius,
                                 SphereStyle sphereStyle, int density, unsigned long lineColor,
                                 double fillAlpha, unsigned long fillColor, HeightStyleCode style,
                                 const std::string &groupId, const wchar_t *description);
    static CEllipsoid *CreateEllipsoid(const HWND &hWnd, kmt::Vector3D centre, double radius,
                                       double radius2, double radius3, SphereStyle sphereStyle,
                                       int density, unsigned long lineColor, double fillAlpha,
                                       unsigned long fillColor, HeightStyleCode style,
                                       const std::string &groupId, const wchar_t *description);
    // Heading in degrees clockwise from north; the arrow is built at its tail.
    static CArrow *CreateArrow(const HWND &hWnd, kmt::Vector3D centre, double heading,
                               double length, int arrowStyle, unsigned long lineColor,
                               double fillAlpha, unsigned long fillColor, HeightStyleCode style,
                               const std::string &groupId, const wchar_t *description);
    static C3DArrow *Create3DArrow(const HWND &hWnd, kmt::Vector3D centre, double heading,
                                   double length, int arrowStyle, double height,
                                   unsigned long lineColor, double fillAlpha,
                                   unsigned long fillColor, HeightStyleCode style,
                                   const std::string &groupId, const wchar_t *description);
    // A moving object at its start place showing the file (null: none).
    static CDynamicObject *CreateDynamicObject(const HWND &hWnd, DynamicMotionStyle motionStyle,
                                               DynamicObjectType type, const wchar_t *file,
                                               double scale, HeightStyleCode style,
                                               const std::string &groupId,
                                               const wchar_t *description);
    // A character at its start place; its file is read at once (null file:
    // none, the character draws nothing until given one) and it travels in
    // `motionStyle` once in the tree. A character always shows its skinned
    // model: `type` is taken for the moving-object family's argument list
    // and not used.
    static CCharacter *CreateCharacter(const HWND &hWnd, DynamicMotionStyle motionStyle,
                                       DynamicObjectType type, const wchar_t *file, double scale,
                                       HeightStyleCode style, const std::string &groupId,
                                       const wchar_t *description);
    static CTerrainRoute *CreateRoute(const HWND &hWnd, HeightStyleCode style,
                                      const std::string &groupId, const wchar_t *description);
    // A model of a file (null: no file) at a source point; angles in
    // degrees. A file that cannot be imported leaves a model without mesh.
    static CModel *CreateModel(const HWND &hWnd, const kmt::Vector3D &position,
                               const wchar_t *file, double yaw, double pitch, double roll,
                               double scale, HeightStyleCode style, ModelTypeCode modelType,
                               const std::string &groupId, const wchar_t *description);
    // A video (or image) projected onto the terrain from a projector at a
    // source point, angles in degrees; returned also when the file cannot be
    // opened (nothing then plays).
    static CTerrainVideo *CreateVideoOnTerrain(const HWND &hWnd, const wchar_t *videoFile,
                                               const kmt::Vector3D &position, double yaw,
                                               double pitch, HeightStyleCode style,
                                               const std::string &groupId,
                                               const wchar_t *description);
    // An effect at the origin until the host places it; the flag draws its
    // emitter outline.
    static ParticleEffect *CreateParticleEffect(const HWND &hWnd, const std::string &groupId,
                                                bool drawEmitterBox);
    // The caller's vertices are converted to world coordinates in place.
    static CDrawArray *CreateDrawArray(const HWND &hWnd, std::vector<kmt::Vector3D> &vertices,
                                       const std::vector<unsigned int> &indices,
                                       const std::vector<kmt::Vector3D> &second, int style,
                                       const std::string &groupId, const wchar_t *description);
    // The caller's ring is converted to world coordinates in place, each
    // vertex on the ground unless the height style is absolute.
    static CPolygonWater *CreateWater(const HWND &hWnd, std::vector<kmt::Vector3D> &ring,
                                      HeightStyleCode style, const std::string &groupId,
                                      const wchar_t *description);
    // Vertices in source coordinates, fed one by one (the geometry is
    // flagged once, with the last); an empty list makes an empty shape.
    static CPolyline *CreatePolyline(const HWND &hWnd, const std::vector<kmt::Vector3D> &points,
                                     unsigned long lineColor, HeightStyleCode style,
                                     const std::string &groupId, const wchar_t *description);
    static C2DPolygon *Create2DPolygon(const HWND &hWnd, const std::vector<kmt::Vector3D> &ring,
                                       unsigned long lineColor, double fillAlpha,
                                       unsigned long fillColor, HeightStyleCode style,
                                       const std::string &groupId, const wchar_t *description);
    // A ring whose last vertex makes it cross itself comes back without vertices.
    static C3DPolygon *Create3DPolygon(const HWND &hWnd, const std::vector<kmt::Vector3D> &ring,
                                       double height, unsigned long lineColor, double fillAlpha,
                                       unsigned long fillColor, HeightStyleCode style,
                                       const std::string &groupId, const wchar_t *description);
    // A footprint whose last vertex makes it cross itself comes back without
    // vertices (and faces).
    static CBuilding *CreateBuilding(const HWND &hWnd, const std::vector<kmt::Vector3D> &ring,
                                     double height, BuildingStyleCode buildingStyle,
                                     HeightStyleCode style, const std::string &groupId,
                                     const wchar_t *description);

    // Labels at a source point; each samples the ground under it itself.
    static Label *CreateLabel(const HWND &hWnd, const _LabelStruct &info, double x, double y,
                              double z, HeightStyleCode style, const std::string &groupId,
                              const wchar_t *description);
    static ImageLabel *CreateImageLabel(const HWND &hWnd, const _ImageLabelStruct &info, double x,
                                        double y, double z, HeightStyleCode style,
                                        const std::string &groupId, const wchar_t *description);
    static VideoLabel *CreateVideoLabel(const HWND &hWnd, const _VideoLabelStruct &info, double x,
                                        double y, double z, HeightStyleCode style,
                                        const std::string &groupId, const wchar_t *description);
    // (x, y) in window pixels, y counted from the top; the label keeps y
    // from the bottom of the client area and shows in the window's text pass
    // (visible mask 0xF0). The description is not used.
    static OverlayLabel *CreateOverlayLabel(const HWND &hWnd, int x, int y,
                                            const std::string &groupId,
                                            const wchar_t *description);
    // A hole through the terrain (clamped to the ground) along the ring.
    static CTerrainHole *CreateHoleOnTerrain(const HWND &hWnd,
                                             const std::vector<kmt::Vector3D> &ring,
                                             const std::string &groupId,
                                             const wchar_t *description);
    // A modifier of the window's terrain heights inside the ring (absolute
    // vertex altitudes); one whose last vertex makes the ring cross itself
    // comes back without vertices.
    static CTerrainModifier *CreateTerrainModifier(const HWND &hWnd,
                                                   const std::vector<kmt::Vector3D> &ring,
                                                   ElevationBehaviorMode mode, long flat,
                                                   double feather, const std::string &groupId,
                                                   const wchar_t *description);

    ObjectManager &operator=(const ObjectManager &) = delete;
};

#pragma once

#include "core/Export.h"
#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector2D.h"
#include "platform/window/WindowTypes.h"

// Facade of the viewer singleton: spatial queries over a group of the
// information tree ("__ROOT__" for everything) of the current viewer's window.
// Coordinates are those of the current source coordinate system, lengths
// metres, angles degrees.
//
// Every query answers false and leaves `ids` as it was for a window that is
// not the current viewer's and for an argument that is not a number;
// otherwise `ids` is emptied and filled with the ids found, and the answer
// tells whether any was. Objects count when they lie within the shape (query
// mode 1) and when their visible mask shares a bit with the query mask.
class ORBELUNE_API TerrainViewer_SpatialAnalysis {
public:
    // The id a segment query reports for the terrain.
    static constexpr const char *kTerrainId = "__TERRAIN__";

    // Objects within the sphere; before them, the objects draped on the
    // terrain at the ground under the centre.
    bool Intersect3DSphere(const HWND &hWnd, const std::string &groupId, double x, double y,
                           double z, double radius, std::vector<std::string> &ids);
    // Every object the ray from the start through the second point meets,
    // once per hit in the order met.
    bool IntersectRay(const HWND &hWnd, const std::string &groupId, double x1, double y1, double z1,
                      double x2, double y2, double z2, std::vector<std::string> &ids);
    // Objects the segment meets and, when it reaches the ground, kTerrainId
    // (after the objects draped at that ground point); the nearest meeting
    // point comes back in (outX, outY, outZ).
    bool Intersect3DLine(const HWND &hWnd, const std::string &groupId, double x1, double y1,
                         double z1, double x2, double y2, double z2, std::vector<std::string> &ids,
                         double &outX, double &outY, double &outZ);
    // Shapes on the ground: a circle (radius in metres), a polygon, and a
    // rectangle of width x height metres (east-west, north-south) around a
    // centre.
    bool Intersect2DCircle(const HWND &hWnd, const std::string &groupId, double x, double y,
                           double radius, std::vector<std::string> &ids);
    bool Intersect2DPolygon(const HWND &hWnd, const std::string &groupId,
                            std::vector<kmt::Vector2D> &polygon, std::vector<std::string> &ids);
    bool Intersect2DRectangle(const HWND &hWnd, const std::string &groupId, double x, double y,
                              double width, double height, std::vector<std::string> &ids);
    // An upright box standing on the point: width east-west, depth
    // north-south, height up.
    bool Intersect3DBox(const HWND &hWnd, const std::string &groupId, double x, double y, double z,
                        double width, double depth, double height, std::vector<std::string> &ids);
    // The field of view from an eye towards a target (which lies on its far
    // plane); full openings in degrees, each kept within 0 to 179.
    bool Intersect3DFrustum(const HWND &hWnd, const std::string &groupId, double eyeX, double eyeY,
                            double eyeZ, double targetX, double targetY, double targetZ,
                            double horizontalAngle, double verticalAngle,
                            std::vector<std::string> &ids);

    // Shapes kept for hosts that find nothing: always false, `ids` untouched.
    bool Intersect3DCone(const HWND &hWnd, const std::string &groupId, double x, double y, double z,
                         double dx, double dy, double dz, double angle,
                         std::vector<std::string> &ids);
    bool Intersect3DCylinder(const HWND &hWnd, const std::string &groupId, double x1, double y1,
                             double z1, double x2, double y2, double z2, double radius,
                             std::vector<std::string> &ids);
    bool Intersect3DLineBuff(const HWND &hWnd, const std::string &groupId, double x1, double y1,
                             double z1, double x2, double y2, double z2, double buffer,
                             std::vector<std::string> &ids);
    bool Intersect2DLine(const HWND &hWnd, const std::string &groupId, double x1, double y1,
                         double x2, double y2, std::vector<std::string> &ids);
    bool Intersect2DSector(const HWND &hWnd, const std::string &groupId, double x, double y,
                           double radius, double startAngle, double endAngle,
                           std::vector<std::string> &ids);

    // Parameters of line-of-sight and viewshed analyses kept for hosts;
    // they do nothing (the visual-analysis facade draws the viewshed).
    void SetAnalyseViewerHeight(const HWND &hWnd, double height);
    void SetAnalyseViewerPositionWorld(const HWND &hWnd, double x, double y, double z);
    void SetAnalyseViewerPositionSphere(const HWND &hWnd, double longitude, double latitude,
                                        double altitude);
    void SetViewshedTargetPositionWorld(const HWND &hWnd, double x, double y, double z);
    void SetViewshedTargetPositionSphere(const HWND &hWnd, double longitude, double latitude,
                                         double altitude);
    void AddLOSTargetPositionWorld(const HWND &hWnd, double x, double y, double z);
    void AddLOSTargetPositionSphere(const HWND &hWnd, double longitude, double latitude,
                                    double altitude);
    void ClearLOSTargetPosition(const HWND &hWnd);
    void SetAnalyseTargetHeight(const HWND &hWnd, double height);
    void SetViewshedAngle(const HWND &hWnd, double horizontal, double vertical);

    // 1: objects lying within a shape count; 0: objects reaching into it.
    uint8_t m_queryMode = 1;
    // Objects count when their visible mask shares a bit with it.
    uint8_t m_queryMask = 255;
};

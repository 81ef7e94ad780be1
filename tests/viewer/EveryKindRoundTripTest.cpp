// Every kind the factory makes, made as a host makes it with distinctive
// values, taken through the whole road a host takes: read back, captured,
// saved, loaded into a fresh viewer, read back and captured again, picked at
// its place and deleted. The pieces meet here; each kind's own tests cover
// the pieces.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DownLookPicture.h"
#include "ViewerTestSupport.h"
#include "core/CCoordSystem.h"
#include "labels/ImageLabel.h"
#include "labels/Label.h"
#include "labels/LabelStructs.h"
#include "labels/OverlayLabel.h"
#include "labels/VideoLabel.h"
#include "models/CCharacter.h"
#include "models/CDynamicObject.h"
#include "models/CModel.h"
#include "models/CTerrainRoute.h"
#include "models/CTerrainVideo.h"
#include "models/DynamicCodes.h"
#include "models/ModelTypeCode.h"
#include "models/ParticleEffect.h"
#include "platform/dataengine/Kelvoran.h"
#include "primitives/BuildingCodes.h"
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
#include "primitives/ElevationBehaviorMode.h"
#include "primitives/SphereStyle.h"
#include "scene/CInformationTree.h"
#include "scene/CMemoryStream.h"
#include "scene/ObjectKind.h"
#include "scene/ObjectManager.h"
#include "scene/ProjectFile.h"
#include "scene/ResPacker.h"
#include "scene/SceneLock.h"
#include "scene/WriteVisitor.h"
#include "support/ImageFixture.h"
#include "support/ItemRecord.h"
#include "support/TempFolder.h"
#include "support/VideoClipWriter.h"
#include "viewer/CGLWindow.h"
#include "viewer/TerrainViewer.h"
#include "viewer/WindowRegistry.h"

namespace {

using kmt::Vector3D;

using namespace test::downlook;

// 0xBBGGRR, as the host gives colours.
constexpr unsigned long kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000,
                        kYellow = 0x00FFFF, kMagenta = 0xFF00FF, kCyan = 0xFFFF00;

// A square ring of the half side around the place, at the height.
std::vector<Vector3D> Square(double half, double height) {
    // South-west, south-east, north-east, north-west: counter-clockwise seen from above, with the
    // first corner not repeated at the end. Square(150, 40) gives a ring 300 m wide, 40 m up.
    return {Near(-half, -half, height), Near(half, -half, height), Near(half, half, height),
            Near(-half, half, height)};
}

// How a kind shows once drawn: in its colour, as some change of the
// picture around its place, or not at all from above (no file, nothing
// drawn by design).
enum class Look { kColour, kMarked, kUnseen };

// One object to take through the round trip: how to make it and what to expect of it afterwards.
// Both phases of the test refer to a row by its place in the table, so the order must not change
// between them.
struct Row {
    const char *name;
    // Must equal what GetType() answers, both when the object is made and after the load. Two rows
    // may share a code, as the two polylines do.
    uint8_t typeCode;
    Look look;
    unsigned long colour; // for Look::kColour
    // False means only that the pick is not checked, not that the pick must miss.
    bool picked;
    // Why a check of the row is known to fail until a fault mended elsewhere
    // lands; null when every check must hold. Its failures skip the test
    // with the reason instead of failing it.
    const char *pendingFault;
    // Takes the window and the id of the group to put the object in. It may return null, which the
    // test reports as a problem of this row before going on to the next.
    std::function<CInfoTreeItem *(const HWND &, const std::string &)> make;
};

// Faults known to fail a row's checks until their mending lands. A row
// marked with one skips instead of failing; once it passes the test says
// that its mark can go.

// Files the rows' objects show.
struct Media {
    // Full paths of files the fixture writes in SetUp. The lambdas that need them keep a copy, so
    // a row does not depend on the argument given to Rows.
    std::wstring image, video;
};

// Builds the table the test walks through. Shapes that take two colours get the row's colour as
// the second one and a different one as the first, so that ColourNearPlace counts the large area
// and not its edge. Numbers within a row mostly differ from one another, so that values swapped on
// the way through the file show up in the record.
std::vector<Row> Rows(const Media &media) {
    using HS = HeightStyleCode;
    return {
        {"3D polyline", 1, Look::kColour, kRed, true, nullptr,
         [](const HWND &h, const std::string &g) {
             CPolyline *line = ObjectManager::CreatePolyline(
                 h, {Near(-300, 0, 60), Near(0, 20, 60), Near(300, 0, 60)}, kRed,
                 HS::HeightRelativeToGround, g, L"3D polyline");
             // Widened so that the line covers well over kEnoughPixels in the middle of the
             // window. The null check matters in each row that sets more after the factory call: a
             // null has to reach the test, which reports it, rather than crash here.
             if (line)
                 line->SetLineWidth(9.0);
             return line;
         }},
        {"clamped dashed polyline", 1, Look::kColour, kYellow, true, nullptr,
         [](const HWND &h, const std::string &g) {
             // The ends lie 10 m south and 10 m north of the place, so the line passes over the
             // place itself, the middle between them.
             CPolyline *line = ObjectManager::CreatePolyline(
                 h, {Near(-300, -10, 0), Near(300, 10, 0)}, kYellow, HS::HeightClampToGround, g,
                 L"clamped polyline");
             if (line) {
                 line->SetLineWidth(9.0);
                 // The pattern has runs of four set and four clear bits, so half of it is gaps.
                 // ShownAt therefore has to look for a pixel of the line, as the centre may fall
                 // into a gap.
                 line->SetLineStyle(0xF0F0);
             }
             return line;
         }},
        {"2D polygon", 2, Look::kColour, kGreen, true, nullptr,
         [](const HWND &h, const std::string &g) {
             return ObjectManager::Create2DPolygon(h, Square(150, 40), kMagenta, 1.0, kGreen,
                                                   HS::HeightRelativeToGround, g, L"2D polygon");
         }},
        {"rectangle", 3, Look::kColour, kBlue, true, nullptr,
         [](const HWND &h, const std::string &g) {
             return ObjectManager::CreateRectangle(h, Near(0, 0, 40), 320, 220, kYellow, 1.0,
                                                   kBlue, HS::HeightRelativeToGround, g,
                                                   L"rectangle");
         }},
        {"regular polygon", 4, Look::kColour, kMagenta, true, nullptr,
         [](const HWND &h, const std::string &g) {
             return ObjectManager::CreateRegularPolygon(h, Near(0, 0, 40), 170, 6, kGreen, 1.0,
                                                        kMagenta, HS::HeightRelativeToGround, g,
                                                        L"hexagon");
         }},
        {"clamped circle", 5, Look::kColour, kCyan, true, nullptr,
         [](const HWND &h, const std::string &g) {
             return ObjectManager::CreateCircle(h, Near(0, 0, 0), 170, 48, kRed, 1.0, kCyan,
                                                HS::HeightClampToGround, g, L"circle");
         }},
        {"3D polygon", 6, Look::kColour, kYellow, true, nullptr,
         [](const HWND &h, const std::string &g) {
             return ObjectManager::Create3DPolygon(h, Square(140, 0), 120, kRed, 1.0, kYellow,
                                                   HS::HeightRelativeToGround, g, L"3D polygon");
         }},
        {"building", 7, Look::kMarked, 0, true, nullptr,
         [](const HWND &h, const std::string &g) {
             // The call takes no colour, so the row can only ask for a change against the picture
             // without the building.
             return ObjectManager::CreateBuilding(h, Square(140, 0), 150, BuildingDOM,
                                                  HS::HeightRelativeToGround, g, L"building");
         }},
        {"box", 8, Look::kColour, kRed, true, nullptr,
         [](const HWND &h, const std::string &g) {
             return ObjectManager::CreateBox(h, Near(0, 0, 0), 220, 180, 150, 30.0, kBlue, 1.0,
                                             kRed, HS::HeightRelativeToGround, g, L"box");
         }},
        {"pyramid", 9, Look::kColour, kGreen, true, nullptr,
         [](const HWND &h, const std::string &g) {
             return ObjectManager::CreatePyramid(h, Near(0, 0, 0), 260, 220, 160, 20.0, kRed, 1.0,
                                                 kGreen, HS::HeightRelativeToGround, g,
                                                 L"pyramid");
         }},
        {"cylinder", 10, Look::kColour, kBlue, true, nullptr,
         [](const HWND &h, const std::string &g) {
             return ObjectManager::CreateCylinder(h, Near(0, 0, 0), 130, 200, 24, kYellow, 1.0,
                                                  kBlue, HS::HeightRelativeToGround, g,
                                                  L"cylinder");
         }},
        {"cone", 11, Look::kColour, kYellow, true, nullptr,
         [](const HWND &h, const std::string &g) {
             return ObjectManager::CreateCone(h, Near(0, 0, 0), 150, 200, 24, kBlue, 1.0, kYellow,
                                              HS::HeightRelativeToGround, g, L"cone");
         }},
        {"ellipse", 12, Look::kColour, kMagenta, true, nullptr,
         [](const HWND &h, const std::string &g) {
             return ObjectManager::CreateEllipse(h, Near(0, 0, 40), 200, 120, 40, kCyan, 1.0,
                                                 kMagenta, HS::HeightRelativeToGround, g,
                                                 L"ellipse");
         }},
        {"arc", 13, Look::kColour, kCyan, true, nullptr,
         [](const HWND &h, const std::string &g) {
             // The sweep leaves part of the ellipse open, so the pick must not rely on the centre
             // being covered; ShownAt aims it at the nearest pixel in the arc's colour.
             return ObjectManager::CreateArc(h, Near(0, 0, 40), 200, 150, 20.0, 300.0, 40,
                                             kMagenta, 1.0, kCyan, HS::HeightRelativeToGround, g,
                                             L"arc");
         }},
        {"arrow", 14, Look::kColour, kRed, true, nullptr,
         [](const HWND &h, const std::string &g) {
             return ObjectManager::CreateArrow(h, Near(0, 0, 40), 45.0, 400, 2, kGreen, 1.0, kRed,
                                               HS::HeightRelativeToGround, g, L"arrow");
         }},
        {"3D arrow", 15, Look::kColour, kGreen, true, nullptr,
         [](const HWND &h, const std::string &g) {
             return ObjectManager::Create3DArrow(h, Near(0, 0, 40), 90.0, 400, 1, 60, kRed, 1.0,
                                                 kGreen, HS::HeightRelativeToGround, g,
                                                 L"3D arrow");
         }},
        {"sphere", 16, Look::kColour, kBlue, true, nullptr,
         [](const HWND &h, const std::string &g) {
             return ObjectManager::CreateSphere(h, Near(0, 0, 150), 140, SphereNormal, 12, kRed,
                                                1.0, kBlue, HS::HeightRelativeToGround, g,
                                                L"sphere");
         }},
        // Without a model file a model draws nothing; its record still goes
        // the whole road.
        {"model", 17, Look::kUnseen, 0, false, nullptr,
         [](const HWND &h, const std::string &g) {
             // The null stands for the missing model file. The four numbers after it differ from
             // one another, so that the record shows if two of them change places in a save or
             // load.
             return ObjectManager::CreateModel(h, Near(0, 0, 30), nullptr, 40.0, 5.0, 2.0, 3.5,
                                               HS::HeightRelativeToGround, ModelTypeStatic, g,
                                               L"model");
         }},
        {"text label", 18, Look::kMarked, 0, true, nullptr,
         [](const HWND &h, const std::string &g) {
             _LabelStruct text;
             text.text = L"ROUND";
             text.textColor = kMagenta;
             text.fontName = L"Arial";
             text.fontSize = 28;
             text.leaderMode = 0;
             text.scaleFactor = 60.0;
             const Vector3D p = Near(0, 0, 60);
             return ObjectManager::CreateLabel(h, text, p.x, p.y, p.z,
                                               HS::HeightRelativeToGround, g, L"text label");
         }},
        {"location", 19, Look::kUnseen, 0, false, nullptr,
         [](const HWND &h, const std::string &g) {
             // Placed 50 m east and 80 m north of the place, with two unlike angles. Nothing is
             // looked for in the picture, so only the record and the type code carry the check.
             return ObjectManager::CreateLocation(h, Near(50, 80, 300), 33.0, -12.0,
                                                  HS::HeightRelativeToGround, g, L"location");
         }},
        {"water", 20, Look::kMarked, 0, true, nullptr,
         [](const HWND &h, const std::string &g) {
             std::vector<Vector3D> ring = Square(200, 5);
             return ObjectManager::CreateWater(h, ring, HS::HeightRelativeToGround, g, L"water");
         }},
        {"camera route", 21, Look::kUnseen, 0, false, nullptr,
         [](const HWND &h, const std::string &g) {
             CTerrainRoute *route = ObjectManager::CreateRoute(h, HS::HeightAbsolute, g, L"route");
             if (route == nullptr)
                 return route;
             // Gives waypoints at 0, 100 and 200 m east, 0, 50 and 100 m north, and 500, 510 and
             // 520 m up. No two agree in position or name, so a lost or reordered waypoint changes
             // the record.
             for (int i = 0; i < 3; ++i) {
                 CRouteWaypoint waypoint;
                 Vector3D p = Near(100.0 * i, 50.0 * i, 500.0 + 10.0 * i);
                 // Converts in place. Near gives degrees and metres, while the waypoint stored
                 // here takes world coordinates, so the conversion has to come before the position
                 // is assigned.
                 CCoordSystem::SourceToWorld(p);
                 waypoint.position = p;
                 waypoint.name = L"waypoint " + std::to_wstring(i);
                 route->AppendStoredWaypoint(waypoint, Vector3D(1.0, 0.0, 0.0));
             }
             return route;
         }},
        {"video label", 22, Look::kMarked, 0, true, nullptr,
         [media](const HWND &h, const std::string &g) {
             // Only the path, leader mode and scale are set; the rest keeps the defaults of the
             // struct. The picture counts once the clip's first frame shows, which is why the wait
             // in Settled asks for the change as well as for a steady picture.
             _VideoLabelStruct info;
             info.imageFileName = media.video;
             info.leaderMode = 0;
             info.scaleFactor = 8.0;
             const Vector3D p = Near(0, 0, 60);
             return ObjectManager::CreateVideoLabel(h, info, p.x, p.y, p.z,
                                                    HS::HeightRelativeToGround, g, L"video label");
         }},
        // Moving objects and characters without a file draw nothing; placed
        // where the camera looks so that their records carry the place.
        {"moving object", 23, Look::kUnseen, 0, false, nullptr,
         [](const HWND &h, const std::string &g) {
             CDynamicObject *mover =
                 ObjectManager::CreateDynamicObject(h, DynamicBanks, DynamicShowsModel, nullptr,
                                                    2.5, HS::HeightRelativeToGround, g, L"mover");
             if (mover) {
                 const Vector3D p = Near(0, 0, 80);
                 // The factory call takes no position, so the object gets one in a second step.
                 mover->SetPosition(p.x, p.y, p.z, 45.0, 0.0, 0.0, 0);
             }
             return mover;
         }},
        {"character", 24, Look::kUnseen, 0, false, nullptr,
         [](const HWND &h, const std::string &g) {
             CCharacter *walker = ObjectManager::CreateCharacter(
                 h, DynamicPlain, DynamicShowsModel, nullptr, 1.5, HS::HeightRelativeToGround, g,
                 L"character");
             if (walker) {
                 const Vector3D p = Near(0, 0, 0);
                 walker->SetPosition(p.x, p.y, p.z, 90.0, 0.0, 0.0, 0);
             }
             return walker;
         }},
        {"draw array", 25, Look::kMarked, 0, true, nullptr,
         [](const HWND &h, const std::string &g) {
             // A triangle 400 m wide and 350 m high that has the place in its inside, so the
             // middle of the window is covered.
             std::vector<Vector3D> vertices = {Near(-200, -150, 80), Near(200, -150, 80),
                                               Near(0, 200, 80)};
             // No colour words: the array draws in its fill colour (a word
             // list would be read as colours, and 0, 1, 2 are transparent).
             return ObjectManager::CreateDrawArray(h, vertices, {}, {}, 4, g,
                                                   L"draw array");
         }},
        {"image label", 26, Look::kMarked, 0, true, nullptr,
         [media](const HWND &h, const std::string &g) {
             _ImageLabelStruct info;
             info.imageFileName = media.image;
             info.leaderMode = 0;
             info.scaleFactor = 8.0;
             const Vector3D p = Near(0, 0, 60);
             return ObjectManager::CreateImageLabel(h, info, p.x, p.y, p.z,
                                                    HS::HeightRelativeToGround, g, L"image label");
         }},
        {"video on the terrain", 27, Look::kMarked, 0, false, nullptr,
         [media](const HWND &h, const std::string &g) {
             CTerrainVideo *video = ObjectManager::CreateVideoOnTerrain(
                 h, media.video.c_str(), Near(0, 0, 400), 0.0, -90.0, HS::HeightRelativeToGround,
                 g, L"terrain video");
             if (video)
                 video->SetMaxVisibilityDistance(1.0e6);
             return video;
         }},
        {"overlay label", 28, Look::kMarked, 0, true, nullptr,
         [](const HWND &h, const std::string &g) {
             // Placed in window pixels rather than at a point on the ground: 160 / 2 - 20 = 60
             // across and 120 / 2 - 40 = 20 down. If the window size changes, the label moves with
             // it and stays near the middle.
             OverlayLabel *label = ObjectManager::CreateOverlayLabel(h, kWidth / 2 - 20,
                                                                     kHeight / 2 - 40, g, L"");
             if (label) {
                 label->setText(L"OVERLAY");
                 label->setFontName(L"Arial");
                 label->setFontSize(18);
                 label->setColor(kCyan);
             }
             return label;
         }},
        // A raised flat area under a flat terrain looks as the terrain did.
        {"terrain modifier", 30, Look::kUnseen, 0, false, nullptr,
         [](const HWND &h, const std::string &g) {
             return ObjectManager::CreateTerrainModifier(h, Square(150, 35), ElevationRaiseOnly,
                                                         1, 25.0, g, L"modifier");
         }},
        {"terrain hole", 31, Look::kMarked, 0, false, nullptr,
         [](const HWND &h, const std::string &g) {
             // Marked by the change where the ground used to show.
             return ObjectManager::CreateHoleOnTerrain(h, Square(200, 0), g, L"hole");
         }},
        {"pipe", 32, Look::kColour, kRed, true, nullptr,
         [](const HWND &h, const std::string &g) {
             // The ends are 600 m apart, with the place midway between them, so the pipe crosses
             // the middle of the window.
             return ObjectManager::CreatePipeLine(h, Near(-300, 0, 80), Near(300, 0, 80), 45, 16,
                                                  0.0, 0.0, 1.0, kRed, HS::HeightAbsolute, g,
                                                  L"pipe");
         }},
        // Its particles need a texture to show; its emitter box is picked.
        {"particle effect", 35, Look::kUnseen, 0, true, nullptr,
         [](const HWND &h, const std::string &g) {
             ParticleEffect *effect = ObjectManager::CreateParticleEffect(h, g, true);
             if (effect) {
                 // Must stay over the place: for a kUnseen row ShownAt answers the window's
                 // centre, so that is where the pick looks for the emitter box.
                 const Vector3D p = Near(0, 0, 100);
                 effect->SetPosition(p.x, p.y, p.z, 30.0, 10.0, 0.0, 0);
             }
             return effect;
         }},
        {"ellipsoid", 36, Look::kColour, kYellow, true, nullptr,
         [](const HWND &h, const std::string &g) {
             return ObjectManager::CreateEllipsoid(h, Near(0, 0, 150), 190, 120, 90, SphereNormal,
                                                   14, kGreen, 1.0, kYellow,
                                                   HS::HeightRelativeToGround, g, L"ellipsoid");
         }},
    };
}

// The host's image checks allow 0.1 % of the pixels off.
bool SamePicture(const Picture &a, const Picture &b) {
    // For the 160 by 120 window this allows 19200 / 1000 = 19 pixels. Pictures of different sizes
    // never pass, since PixelsOff then answers one more than the whole area. Two empty pictures do
    // pass, so emptiness has to be checked apart.
    return PixelsOff(a, b) <= a.width * a.height / 1000;
}

// Pixels near the place in the colour's hue: its full channels bright,
// its empty ones dark (shading dims a lit face, never turns its hue).
int ColourNearPlace(const Picture &p, unsigned long colour) {
    // Red, green, blue, in the order of the picture's bytes; the colour keeps red in its lowest
    // byte. Yellow, 0x00FFFF, becomes {255, 255, 0}: a shaded pixel of (130, 125, 20) counts,
    // while the world image's (40, 40, 40) does not, as its red is not above 100.
    const int want[3] = {int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF)};
    int count = 0;
    for (int y = kNearY0; y < kNearY1; ++y)
        for (int x = kNearX0; x < kNearX1; ++x) {
            const uint8_t *px = p.At(x, y);
            bool match = true;
            for (int c = 0; c < 3 && match; ++c)
                match = want[c] > 127 ? px[c] > 100 : px[c] < 90;
            count += match;
        }
    return count;
}

// A window point, x to the right and y down from the top. Unless set it is the centre, (80, 60),
// which is the point the camera looks at.
struct Pixel {
    int x = kWidth / 2, y = kHeight / 2;
};

// The pixel of the object nearest the window's centre where the picture
// shows it (its colour, or a change from the picture without it); the
// centre when it shows nowhere near.
Pixel ShownAt(const Picture &p, const Picture &empty, Look look, unsigned long colour) {
    Pixel best;
    if (look == Look::kUnseen || p.Empty())
        return best;
    // Below zero while no pixel has been found, so the first one that shows is taken whatever its
    // distance.
    int bestDistance = -1;
    const int want[3] = {int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF)};
    for (int y = kNearY0; y < kNearY1; ++y)
        for (int x = kNearX0; x < kNearX1; ++x) {
            const uint8_t *px = p.At(x, y);
            // The two looks start from opposite ends: for a colour all three channels must fit, so
            // it begins true and one misfit ends it; for a change one channel is enough, so it
            // begins false. The limits are those of ColourNearPlace and ChangedNearPlace and have
            // to change with them, or the pick would aim at pixels the other checks do not count.
            bool shown = true;
            if (look == Look::kColour) {
                for (int c = 0; c < 3 && shown; ++c)
                    shown = want[c] > 127 ? px[c] > 100 : px[c] < 90;
            } else {
                shown = false;
                for (int c = 0; c < 3; ++c)
                    shown = shown || std::abs(px[c] - empty.At(x, y)[c]) > 24;
            }
            // The square of the distance is enough for comparing. The pixel (83, 56) gives 9 + 16
            // = 25 and beats (86, 60) with 36. Of pixels equally near, the first in reading order
            // stays.
            const int distance = (x - kWidth / 2) * (x - kWidth / 2) +
                                 (y - kHeight / 2) * (y - kHeight / 2);
            if (shown && (bestDistance < 0 || distance < bestDistance)) {
                bestDistance = distance;
                best = {x, y};
            }
        }
    return best;
}

// Where two records part, for the failure message.
std::string FirstDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    // Stops at the first unequal byte or at the end of the shorter record. {1, 2, 3} and {1, 2, 4,
    // 5} give "3 and 4 bytes, first difference at byte 2"; if one record is the beginning of the
    // other, the position is the shorter one's length.
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    return " (" + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
           " bytes, first difference at byte " + std::to_string(at) + ")";
}

// The terrain of the test stores; a project names it.
const wchar_t *const kTerrain = L"dem.tqt";
const wchar_t *const kTerrainPassword = L"secret";
// What a project load answers when its terrain is the one already open.
constexpr long kTerrainAlreadyOpen = 0x800403EDL;

// A deleted object leaves the picture with the frame after its deletion;
// the wait only bounds a test whose object never leaves.
constexpr int kClearedWaitMs = 10000;

// One viewer with the flat terrain under a one-colour world image, the
// camera straight down at the place.
class Viewer {
public:
    // Only makes the store; Start checks whether that worked, as a constructor has no answer to
    // give.
    explicit Viewer(test::TempFolder &folder) : m_store(test::MakeTerrainStore(folder, true)) {}
    // With openTerrain false the first project loaded opens it, as in a
    // host that starts with a project.
    bool Start(bool openTerrain) {
        // The steps build on each other: the window needs the store, activating needs the window,
        // and the terrain is loaded into the active viewer. The first step that fails ends the
        // start with false, and the test asserts on that.
        if (!m_store || !m_viewer.Start(m_store.get(), kWidth, kHeight))
            return false;
        if (!WindowRegistry::Activate(m_viewer.hWnd))
            return false;
        if (openTerrain &&
            TerrainViewer::instance().terrain.Load(kTerrain, kTerrainPassword) != SceneResult::kOk)
            return false;
        Look();
        return true;
    }
    // Called at the start and again after each project load, so that both captures of a row are
    // taken from the same eye and can be compared pixel by pixel.
    void Look() {
        // Latitude comes before longitude here, the reverse of the order in Near. Both are 10 at
        // present, so a swap would not show.
        test::LookStraightDown(*m_viewer.window, kEyeHeight, kLat, kLon);
        m_viewer.WaitForPasses(2);
    }
    Picture Settled(const std::function<bool(const Picture &)> &wanted) {
        // The namespace has to be spelled out: the plain name would find this member function and
        // not the free one.
        return test::downlook::Settled(m_viewer, wanted);
    }
    // True once the picture is the empty one again (nothing of a deleted
    // object left); false when it does not return within the wait.
    bool Cleared(const Picture &empty) {
        // Each try waits for a steady picture of any content and only then compares it with the
        // empty one, so a frame caught halfway through a change is not taken for the result. The
        // comparison allows the same few stray pixels as SamePicture.
        return test::WaitFor(
            [&] { return SamePicture(Settled([](const Picture &) { return true; }), empty); },
            kClearedWaitMs);
    }
    // The id of the object the pick finds at the window point (empty:
    // none).
    std::string PickAt(Pixel at) {
        // Goes in as the set of kinds to look for and is read again after the call, where it tells
        // the kind that was hit. Terrain is asked for too, and a hit on it is turned into an empty
        // id below.
        long mask = TerrainViewer_Render::kPickOtherObject | TerrainViewer_Render::kPickLabel |
                    TerrainViewer_Render::kPickMovingObject | TerrainViewer_Render::kPickModel |
                    TerrainViewer_Render::kPickTerrain;
        double x = 0, y = 0, z = 0;
        std::string id;
        // The search starts at the tree's root, so an object in any group can be found. A false
        // answer means no hit and gives an empty id, which no row expecting a pick can match.
        if (!TerrainViewer::instance().render.ScreenToWorld(m_viewer.hWnd, at.x, at.y,
                                                            CInformationTree::GetRootID(), mask, x,
                                                            y, z, id))
            return std::string();
        return mask == TerrainViewer_Render::kPickTerrain ? std::string() : id;
    }
    void Stop() { m_viewer.Stop(); }
    HWND Handle() const { return m_viewer.hWnd; }

private:
    // Declared before the viewer and so destroyed after it: the viewer works with the plain
    // pointer Start hands over, and this member is the owner.
    std::unique_ptr<Kelvoran> m_store;
    test::RunningViewer m_viewer;
};

// What each phase saw of a row.
struct Seen {
    // The object's properties as bytes. In the first phase an empty record marks a row whose
    // object was never made, and the second phase passes over it.
    std::vector<uint8_t> record;
    Picture picture;
    std::string picked;
    // Copied when the object is made, since the object itself is deleted before its project is
    // loaded. The load must bring the object back under this same id. Only the first phase fills
    // it.
    std::string id;
};

// Prepares the media files and puts back the viewer's process-wide settings around the test, since
// the singletons outlive the fixture.
class EveryKindRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        // Done before the test as well as after it, so that packing left unfinished by another
        // test in the same process cannot leak into the saves here.
        ResPacker::instance().Reset();
        ResPacker::instance().SetStatus(ResPackerIdle);
        CInformationTree::SetStartUpObjectID(L"");
        m_media.image = (m_files / "label.png").wstring();
        test::WriteFileBytes(m_files / "label.png", test::EncodePNG(32, 32, 3));
        // Video labels open "avi" files as videos; other extensions are images.
        const std::string video = (m_files / "clip.avi").string();
        // An ASSERT here ends SetUp, and the test body is then not run, so the rows never meet a
        // missing clip.
        ASSERT_TRUE(test::WriteVideoClip(video, 32, 32, 4, 25, [](int i, std::vector<uint8_t> &rgb) {
            test::PaintRedOverBlue(i, 32, 32, rgb);
        }));
        m_media.video = (m_files / "clip.avi").wstring();
    }
    void TearDown() override {
        ResPacker::instance().Reset();
        ResPacker::instance().SetStatus(ResPackerIdle);
        // The files named here belong to this fixture's folder, so neither this path nor the
        // config's file name may stay behind for the next test.
        ResPacker::instance().SetTQXFilePath(L"");
        TerrainViewer::instance().config.m_fileName.clear();
    }
    std::wstring ProjectOf(size_t row) const {
        // Named by the row and not by the type code, because codes repeat: the two polylines, both
        // of code 1, are saved as row0.tqx and row1.tqx.
        return (m_files / ("row" + std::to_string(row) + ".tqx")).wstring();
    }

    // A dark, even ground. At 40 per channel it stays under the 100 that a full channel needs, so
    // bare terrain never counts as one of the rows' colours. Being the first member, it is there
    // before the viewers and goes after them.
    const test::ScopedWorldImage m_world{40, 40, 40};
    test::TempFolder m_files;
    // Each viewer gets a store of its own, so the second phase does not lean on anything the first
    // one left in its folder.
    test::TempFolder m_storeA, m_storeB;
    Media m_media;
};

TEST_F(EveryKindRoundTrip, EveryKindTheFactoryMakesGoesThroughSaveLoadPickAndDelete) {
    const std::vector<Row> rows = Rows(m_media);
    TerrainViewer_Config &config = TerrainViewer::instance().config;
    const std::string root = CInformationTree::GetRootID();
    // Both lists run parallel to rows, so the same index finds a row's table entry, its first
    // sight and its sight after the load.
    std::vector<Seen> before(rows.size()), after(rows.size());
    // Problems are gathered and not reported at once, so that one bad kind does not stop the
    // others and each kind's troubles come out together. The map is ordered, which keeps the
    // report in table order.
    std::map<size_t, std::vector<std::string>> problems;
    const auto problem = [&](size_t row, const std::string &text) {
        problems[row].push_back(text);
    };
    // Gives the condition a row's picture must meet. It serves first as what Settled waits for and
    // then as the check itself. The returned lambda holds references to the row and the empty
    // picture, so both must outlive it; here they last until the end of the test. A kUnseen row is
    // met by any steady picture.
    const auto lookMet = [&](const Row &row, const Picture &empty) {
        return [&row, &empty](const Picture &p) {
            switch (row.look) {
            case Look::kColour:
                return ColourNearPlace(p, row.colour) >= kEnoughPixels;
            case Look::kMarked:
                return ChangedNearPlace(p, empty) >= kEnoughPixels;
            case Look::kUnseen:
                break;
            }
            return true;
        };
    };

    // Made, read, captured, picked and saved; then deleted, so that each
    // row's project holds its object alone.
    Picture emptyA;
    {
        // Lives in a block of its own, so that this viewer is gone before the second one starts.
        Viewer viewer(m_storeA);
        ASSERT_TRUE(viewer.Start(true));
        const HWND hWnd = viewer.Handle();

        // Every kind a project can hold that the factory makes has a row.
        std::set<int> withRow;
        for (const Row &row : rows)
            withRow.insert(row.typeCode);
        // Tries codes 1 to 254. Together with the loop below it keeps table and registry in step
        // both ways: a new stored kind without a row fails here, a row without a stored kind fails
        // there.
        for (int code = 1; code < 255; ++code)
            if (ObjectKinds::Find(uint8_t(code)) != nullptr && withRow.count(code) == 0)
                ADD_FAILURE() << "the stored kind of type code " << code
                              << " has no row in the round trip";
        for (int code : withRow)
            EXPECT_NE(nullptr, ObjectKinds::Find(uint8_t(code)))
                << "type code " << code << " has a row but no stored kind";

        // The yardstick for both phases: it decides whether a marked object shows and whether a
        // deleted one has gone. It can serve the second viewer too, because that one has the same
        // kind of terrain, the same world image and the same eye. Hence the assertion that the
        // capture worked.
        emptyA = viewer.Settled([](const Picture &) { return true; });
        ASSERT_FALSE(emptyA.Empty());
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row &row = rows[i];
            CInfoTreeItem *item = row.make(hWnd, root);
            if (item == nullptr) {
                problem(i, "the factory made nothing");
                // Leaves the record empty, which makes the second phase skip this row as well.
                continue;
            }
            // Taken now because the item must not be touched after DeleteItem, while the id is
            // still needed then and in the second phase.
            before[i].id = item->GetID();
            if (item->GetType() != row.typeCode)
                problem(i, "type code " + std::to_string(item->GetType()));
            // Read once drawn: what drawing settles (the ground under it) is
            // part of what a save keeps.
            before[i].picture = viewer.Settled(lookMet(row, emptyA));
            before[i].record = test::RecordOf(*item);
            // Asked again because Settled also returns when its time has run out, with whatever
            // picture it had last.
            if (!lookMet(row, emptyA)(before[i].picture))
                problem(i, "not drawn at its place when made");
            // Aimed at a pixel where the object was really seen, not blindly at the centre, which
            // a ring, a gap in a dashed line or the space between letters may leave open.
            before[i].picked =
                viewer.PickAt(ShownAt(before[i].picture, emptyA, row.look, row.colour));
            if (row.picked && before[i].picked != before[i].id)
                problem(i, "not picked at its place when made (\"" + before[i].picked + "\")");
            // Cleared before each save, so that no project carries a start-up object set while an
            // earlier row was handled.
            CInformationTree::SetStartUpObjectID(L"");
            // A failed save is only noted: the object still has to be deleted, or it would stand
            // in the pictures and projects of the rows that follow.
            if (const long result = config.SaveAs(hWnd, ProjectOf(i), L""); result != 0)
                problem(i, "not saved (" + std::to_string(result) + ")");
            EXPECT_TRUE(CInformationTree::DeleteItem(hWnd, before[i].id)) << row.name;
            Object *gone = nullptr;
            // The lookup must now fail, which shows that the id is gone from the tree; the check
            // after it shows that the object is gone from the picture too.
            EXPECT_FALSE(ObjectManager::GetObjectW(hWnd, before[i].id, gone)) << row.name;
            if (!viewer.Cleared(emptyA))
                problem(i, "still drawn once deleted");
        }
        viewer.Stop();
    }

    // Each project loaded into a fresh viewer: the same record, the same
    // picture, the pick answering the object; then deleted.
    {
        Viewer viewer(m_storeB);
        // No terrain is opened here, so the first project that loads has to bring it in by itself,
        // as in a host that starts with a project.
        ASSERT_TRUE(viewer.Start(false));
        const HWND hWnd = viewer.Handle();
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row &row = rows[i];
            if (before[i].record.empty())
                continue;
            // The first project opens the terrain and answers 0. The later ones name the terrain
            // that is already open and may answer kTerrainAlreadyOpen, which therefore counts as
            // loaded.
            if (const long result = config.Load(hWnd, ProjectOf(i), L"");
                result != 0 && result != kTerrainAlreadyOpen) {
                problem(i, "not loaded (" + std::to_string(result) + ")");
                continue;
            }
            viewer.Look();
            Object *found = nullptr;
            if (!ObjectManager::GetObjectW(hWnd, before[i].id, found) || found == nullptr) {
                problem(i, "not in the loaded tree under its id");
                continue;
            }
            // The lookup gives the general Object type, while type code and record need a tree
            // item. The cast gives null for anything else, and that is reported as the wrong kind.
            auto *item = dynamic_cast<CInfoTreeItem *>(found);
            if (item == nullptr || item->GetType() != row.typeCode) {
                problem(i, "loaded as another kind");
                continue;
            }
            // Waits for the same condition as the first time, so that both pictures show a
            // finished state, and again reads the record only once the object is drawn.
            after[i].picture = viewer.Settled(lookMet(row, emptyA));
            after[i].record = test::RecordOf(*item);
            // Compared byte for byte, with no tolerance for rounding: a number that comes back
            // from the file slightly changed already counts as a difference.
            if (after[i].record != before[i].record)
                problem(i, "its properties read back differently after the load" +
                               FirstDifference(before[i].record, after[i].record));
            if (!lookMet(row, emptyA)(after[i].picture))
                problem(i, "not drawn at its place after the load");
            // Stricter than the look check above: the object may show in the right colour and
            // still have moved, turned or changed size, which this comparison catches beyond 19
            // pixels.
            if (!SamePicture(before[i].picture, after[i].picture))
                problem(i, std::to_string(PixelsOff(before[i].picture, after[i].picture)) +
                               " pixels off after the load");
            after[i].picked =
                viewer.PickAt(ShownAt(after[i].picture, emptyA, row.look, row.colour));
            // Compared with the id from the first phase, so the pick has to answer the object
            // under the identity it was saved with.
            if (row.picked && after[i].picked != before[i].id)
                problem(i, "not picked at its place after the load (\"" + after[i].picked + "\")");
            // Deleted so that the next project meets an empty scene again and its picture holds
            // its own object alone.
            EXPECT_TRUE(CInformationTree::DeleteItem(hWnd, before[i].id)) << row.name;
            Object *gone = nullptr;
            EXPECT_FALSE(ObjectManager::GetObjectW(hWnd, before[i].id, gone)) << row.name;
            if (!viewer.Cleared(emptyA))
                problem(i, "still drawn once deleted after the load");
        }
        viewer.Stop();
    }

    std::string pending;
    for (const auto &[i, texts] : problems) {
        std::string all;
        for (const std::string &t : texts)
            all += "\n    " + t;
        // A row with a known fault only adds to the pending text; the failures of other rows go to
        // the test result.
        if (rows[i].pendingFault != nullptr)
            pending += std::string("\n  ") + rows[i].name + " (" + rows[i].pendingFault + "):" + all;
        else
            ADD_FAILURE() << rows[i].name << ":" << all;
    }
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].pendingFault != nullptr && problems.count(i) == 0)
            std::printf("%s: passes; its pending mark can go\n", rows[i].name);
    // Skips only if nothing else failed. GTEST_SKIP also returns from the test, so the print below
    // is reached just when real failures stand beside the pending rows, and the reasons are then
    // still shown.
    if (!pending.empty() && !HasFailure())
        GTEST_SKIP() << "rows waiting for faults mended elsewhere:" << pending;
    if (!pending.empty())
        std::printf("rows waiting for faults mended elsewhere:%s\n", pending.c_str());
}

} // namespace

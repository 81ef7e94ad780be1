#pragma once

#include <cstdint>

// How the altitudes of an object relate to the terrain.
enum HeightStyleCode : int32_t {
    // Heights above the ground under each vertex.
    HeightRelativeToGround = 0,
    // Heights above the ground under the object's anchor.
    HeightRelativeToAnchor = 1,
    // Draped on the ground: drawn only into the terrain overlay rasters.
    HeightClampToGround = 2,
    HeightAbsolute = 3,
};

// Bits of a group's attribute byte.
enum GroupAttribute : uint8_t {
    GroupSavedToProject = 1,
    GroupPickable = 2,
    GroupAllAttributes = 255,
};

// Verdict of a visible-mask survey of a group's contents.
enum GroupVisibility : int32_t {
    GroupAllVisible = 0,
    GroupAllHidden = 1,
    GroupMixedVisibility = 2,
};

// Accuracy of a ground-height sample: 0 and 1 read the loaded level-of-detail
// mesh, 2 the finest cached elevation tile.
enum GroundHeightAccuracyLevel : int32_t {
    GroundHeightCoarse = 0,
    GroundHeightMesh = 1,
    GroundHeightFinest = 2,
};

// Bits of the flag word of a positioned object.
namespace LocationFlags {
inline constexpr uint32_t kRotationDirty = 0x1;
inline constexpr uint32_t kRenderDataDirty = 0x2;
inline constexpr uint32_t kShapeBit = 0x4;
inline constexpr uint32_t kOverlayDirty = 0x8;
inline constexpr uint32_t kTerrainAltitudeStale = 0x10;
inline constexpr uint32_t kBoundingSphereDirty = 0x20;
// The overlay vertices were rebuilt for a query while the render data was
// dirty (a shape not drawn since it changed): queries need not rebuild them
// again until the data changes. Marking the render data dirty drops it.
inline constexpr uint32_t kOverlayVertexCurrent = 0x40;
} // namespace LocationFlags

// Flag word of the six-value CLocation::SetPosition.
namespace PositionFlags {
inline constexpr uint32_t kKeepX = 0x1;
inline constexpr uint32_t kKeepY = 0x2;
inline constexpr uint32_t kKeepAltitude = 0x4;
inline constexpr uint32_t kKeepYaw = 0x8;
inline constexpr uint32_t kKeepPitch = 0x10;
inline constexpr uint32_t kKeepRoll = 0x20;
inline constexpr uint32_t kRelativeAltitude = 0x40;
inline constexpr uint32_t kRelativeXY = 0x80;
inline constexpr uint32_t kRelativeAngles = 0x100;
inline constexpr uint32_t kHeightAboveGround = 0x1000;
inline constexpr uint32_t kAbsoluteAltitude = 0x2000;
inline constexpr uint32_t kSmoothMove = 0x4000;
inline constexpr uint32_t kKeepPosition = kKeepX | kKeepY | kKeepAltitude;
inline constexpr uint32_t kKeepAngles = kKeepYaw | kKeepPitch | kKeepRoll;
} // namespace PositionFlags

// Result codes shared by the tree API, the factory, the project files and the
// packer. Typed long like the members that return them, so they compare equal
// wherever they go.
namespace SceneResult {
inline constexpr long kOk = 0;
// Window-bound members that return a code answer 1 for a window that is not current.
inline constexpr long kNotCurrentOrMissing = 1;
inline constexpr long kFail = 0x80004005L;
inline constexpr long kNothingToRead = 0x800403E8L;
inline constexpr long kResourceNotFound = 0x800403E9L;
inline constexpr long kWrongPassword = 0x800403EAL;
inline constexpr long kUnsupportedVersion = 0x800403EBL;
inline constexpr long kNoSuchGroup = 0x800403ECL;
inline constexpr long kDuplicateId = 0x800403EDL;
inline constexpr long kEmptyPath = 0x800403EEL;
inline constexpr long kCannotWrite = 0x800403EFL;
} // namespace SceneResult

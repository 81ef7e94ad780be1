#pragma once

#include "core/Export.h"
#include <cstdint>
#include <string>

#include "platform/window/WindowTypes.h"
#include "scene/CGroup.h"
#include "scene/SceneTypes.h"

class CFeatureClass;
class CFeatureLayer;
class CImageryLayer;
class CInfoTreeItem;
class CSceneLayer;
class ISceneWindow;
class NodeVisitor;
class ProjectTree;
namespace Raster {
class LRaster;
class LRasterClass;
} // namespace Raster

// The host's door to the information tree. One tree serves the process: every
// viewer window culls the same tree below the root, while ids resolve through
// the id map of the process's current window.
//
// Window-bound members act only for the current viewer's window and otherwise
// answer false, null or 1 without touching anything. Every structural change
// holds the scene lock; deletions take the window's view-layout lock first.
class ORBELUNE_API CInformationTree {
public:
    CInformationTree() = delete;

    static const std::string &GetRootID();
    // Out of line: a host's inline copy would reach the executable's own
    // copy of the static root, not the library's.
    static CGroup &GetRoot();
    static std::wstring GetStartUpObjectID();
    static void SetStartUpObjectID(const std::wstring &id);

    static bool IsGroup(const HWND &hWnd, const std::string &id);
    // Registers the item under its id in the current window's id map and
    // appends it to the group. Refused without a current window and for an
    // item that already sits in a group.
    static bool InsertInfoTreeItem2Group(const std::string &groupId, CInfoTreeItem *item);
    // 1 when the id names no item, else the item's accept result.
    static long AcceptVisitor(NodeVisitor &visitor, const std::string &id);

    static bool CreateGroup(const HWND &hWnd, const std::wstring &name, const std::string &parentId,
                            std::string &newId);
    static bool RenameGroup(const HWND &hWnd, const std::string &id, const std::wstring &name);
    static bool GetItemName(const HWND &hWnd, const std::string &id, std::wstring &name);
    // Moves an item to the end of a group. Refuses the root and a group moved
    // below itself or one of its descendants.
    static bool SetParent(const HWND &hWnd, const std::string &itemId, const std::string &groupId);
    static bool SetClientData(const HWND &hWnd, const std::string &id, std::wstring data);
    static bool GetClientData(const HWND &hWnd, const std::string &id, std::wstring &data);
    static bool SetVisibility(const HWND &hWnd, const std::string &id, uint8_t mask);
    static bool GetVisibility(const HWND &hWnd, const std::string &id, uint8_t &mask);
    static long SetGroupVisibility(const HWND &hWnd, const std::string &groupId, uint8_t mask);
    static long GetGroupVisibility(const HWND &hWnd, const std::string &groupId, uint8_t mask,
                                   GroupVisibility &visibility);
    static long SetGroupAttribute(const HWND &hWnd, const std::string &groupId, uint8_t attribute);
    static long GetGroupAttribute(const HWND &hWnd, const std::string &groupId,
                                  GroupAttribute &attribute);

    // A scene layer of the data engine's scene, inserted into the group: a
    // missing group gives null and 0x800403EC, a registration the engine
    // refuses null and its code, a scene already in the tree null and
    // 0x800403ED (the first layer untouched); else the layer and 0. Defined
    // with the scene layers.
    static CSceneLayer *CreateSceneLayer(const HWND &hWnd, long &code, const std::wstring &password,
                                         const std::wstring &layerInfo,
                                         const std::string &groupId);
    // The tail of CreateSceneLayer once CSceneLayer::Create made a layer: a
    // missing group gives null and 0x800403EC (the layer released), a layer
    // whose id is already in the tree is released and gives null and
    // 0x800403ED; otherwise the layer is inserted and the code set to 0.
    static CSceneLayer *InsertSceneLayer(const HWND &hWnd, long &code, CSceneLayer *layer,
                                         const std::string &groupId);

    // An imagery layer of three bands of the raster, listed with the window's
    // terrain and inserted into the group. A null raster answers 0x80004005;
    // any later failure (no terrain, no group, a raster that cannot connect)
    // answers null and leaves the code alone. The layer owns the raster once
    // it is returned. Defined with the imagery layers.
    static CImageryLayer *CreateImageryLayerFromRasterData(const HWND &hWnd, long &code,
                                                           Raster::LRaster *raster, int red,
                                                           int green, int blue,
                                                           const std::string &groupId);
    // Feature layers over a layer information (password, optional WKT) or an
    // opened feature class, inserted into the group. Null for a layer that
    // could not be made or whose id the tree already holds (handed to the
    // deferred release); the code stays as the layer's creation set it.
    // Defined with the feature layers.
    static CFeatureLayer *CreateFeatureLayer(const HWND &hWnd, long &code,
                                             const std::wstring &password,
                                             const std::wstring &layerInfo,
                                             const std::string &groupId);
    static CFeatureLayer *CreateFeatureLayerEx(const HWND &hWnd, long &code,
                                               const std::wstring &password,
                                               const std::wstring &layerInfo,
                                               const std::wstring &wkt,
                                               const std::string &groupId);
    static CFeatureLayer *CreateFeatureLayerFromFeatureClass(const HWND &hWnd, long &code,
                                                             CFeatureClass *featureClass,
                                                             const std::string &groupId);
    static CFeatureLayer *CreateFeatureLayerFromFeatureClassEx(const HWND &hWnd, long &code,
                                                               CFeatureClass *featureClass,
                                                               const std::wstring &wkt,
                                                               const std::string &groupId);
    // No layer is made from a raster class: always null (0x80004005 for a
    // null class).
    static CImageryLayer *
    CreateImageryLayerFromRatsterClass(const HWND &hWnd, long &code,
                                       const Raster::LRasterClass *rasterClass, int red, int green,
                                       int blue, const std::string &groupId);

    // Removes the item and its sub-tree from the tree and the id map and
    // queues every removed object for the deferred release. The root's id
    // empties the root and keeps it.
    static bool DeleteItem(const HWND &hWnd, const std::string &id);
    // Empties the shared tree: every item goes to the deferred release of the
    // window that indexes it (`window`, or the current one when none is
    // given, for items no window indexes), and that window's registry is
    // cleared. Runs the release hook first. Without a window only the
    // start-up object is forgotten.
    static void Release(ISceneWindow *window = nullptr);
    // What Release empties besides the tree: the loaders' request queues,
    // which live above the scene. Installed once by the loader side.
    static void SetReleaseHook(void (*hook)());
    // Backslash-separated path of descriptions from the root.
    static bool FindItem(const HWND &hWnd, std::wstring path, std::string &id);
    // 11 first child, 13 next sibling, 15 parent, 16 previous sibling, 18 root.
    static bool GetNextItem(const HWND &hWnd, const std::string &id, uint8_t code,
                            std::string &result);
    // Group files: one group in the layout of a project file. LoadGroup reads
    // the file into a new group under the parent, named after the file, and
    // adds nothing unless the whole file could be read.
    static bool LoadGroup(const HWND &hWnd, std::wstring path, const std::wstring &password,
                          const std::string &parentId);
    static bool SaveGroup(const HWND &hWnd, std::wstring path, const std::wstring &password,
                          const std::string &groupId);

protected:
    // The creators' tail: joins the group unless the id is taken (then the
    // layer goes to the deferred release and null is returned).
    static CFeatureLayer *InsertFeatureLayer(ISceneWindow &window, CFeatureLayer *layer,
                                             const std::string &groupId);
    static bool GetGroup(const std::string &id, CGroup *&group);
    static bool GetInfoTreeItem(const std::string &id, CInfoTreeItem *&item);
    static bool DeleteSubTree(ISceneWindow &window, CInfoTreeItem *item);
    static CInfoTreeItem *FindSubTree(const std::wstring &path, CInfoTreeItem *start);
    // The locked tail of LoadGroup: a new group named after the file below
    // the parent, holding what was read. False (nothing attached) when the
    // parent is gone or the groups would nest too deep.
    static bool AttachLoadedGroup(const HWND &hWnd, const std::wstring &name,
                                  const std::string &parentId, ProjectTree &tree);
    // The group-file members' bodies, run inside their entry guard.
    static bool SaveGroupFile(const HWND &hWnd, std::wstring path, const std::wstring &password,
                              const std::string &groupId);
    static bool LoadGroupFile(const HWND &hWnd, std::wstring path, const std::wstring &password,
                              const std::string &parentId);

private:
    static CGroup m_root;
    static std::wstring m_startUpObjectID;
};

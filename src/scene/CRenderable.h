#pragma once

#include "core/Export.h"
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "core/CBoundingBox.h"
#include "scene/CLocation.h"
#include "scene/IDrawable.h"
#include "scene/ManagedObject.h"

class COverlayRender;

// A positioned tree object that can be drawn: line (foreground) and fill
// (background) colours with alphas, a visible-distance range, the visible mask
// matched against each view, a tooltip, a bounding sphere and box, and
// attachment to another renderable that it then follows.
//
// Colours hold the alpha in the top byte, then red, green, blue; colour
// setters keep the stored alpha byte and alpha setters take 0..1.
class ORBELUNE_API CRenderable : public IDrawable, public CLocation, public ManagedObject {
public:
    static constexpr size_t kMaxToolTipLength = 256;

    CRenderable();
    explicit CRenderable(const wchar_t *description);
    CRenderable(const unsigned long &foreground, const unsigned long &background,
                const wchar_t *description);
    // A renderable is owned by the tree and linked to its carrier and riders
    // by address; copies would share those links.
    CRenderable(const CRenderable &) = delete;
    CRenderable &operator=(const CRenderable &) = delete;
    // Renderables come from the object pool: a project load makes them by
    // the hundred thousand.
    static void *operator new(std::size_t bytes);
    static void operator delete(void *block, std::size_t bytes) noexcept;
    // Detaches from the carrier and lets every rider go.
    ~CRenderable() override;

    void Draw() override {}

    bool HasVisibleMask() const override { return true; }
    void SetVisibleMask(uint8_t mask) override { m_visibleMask = mask; }
    uint8_t GetVisibleMask() const override { return m_visibleMask; }
    virtual std::wstring GetToolTipText() const { return m_toolTip; }
    // Longer texts are cut to 256 characters and answered with 0x80004005.
    virtual long SetToolTipText(const std::wstring &text);
    virtual void SetFgColor(uint32_t color);
    virtual uint32_t GetFgColor() const { return m_fgColor & 0xFFFFFFu; }
    virtual void SetFgAlpha(double alpha);
    virtual double GetFgAlpha() const { return m_fgAlpha; }
    virtual void SetBgColor(uint32_t color);
    virtual uint32_t GetBgColor() const { return m_bgColor & 0xFFFFFFu; }
    virtual void SetBgAlpha(double alpha);
    virtual double GetBgAlpha() const { return m_bgAlpha; }
    // The range is set by the host and read by the render thread's cull and
    // render-data updates: under the object's lock.
    virtual void SetMinVisibilityDistance(double distance);
    virtual double GetMinVisibilityDistance() const;
    virtual void SetMaxVisibilityDistance(double distance);
    virtual double GetMaxVisibilityDistance() const;
    // Follows the renderable with that id at an offset in its local frame; an
    // empty id detaches. 0x80004005 for the own id, an unknown id, an object
    // that is not a renderable, or a carrier that already follows this object.
    virtual long AttachTo(const std::string &id, double dx, double dy, double dz);
    virtual bool GetIsAttached() const { return m_attached; }
    virtual bool GetAutoDetach() const { return m_autoDetach; }
    virtual void SetAutoDetach(bool autoDetach);
    virtual void DrawFocus() {}
    virtual kmt::Vector3D GetCenter() { return m_bsCenter; }
    virtual float GetBSRadius() { return m_bsRadius; }
    // True when the object belongs to the transparent queue.
    virtual bool IsDelayDraw() const;
    virtual bool GetRenderDataDirty() const {
        return (m_flags & LocationFlags::kRenderDataDirty) != 0;
    }

    void Init() override;
    void Update() override;
    using CLocation::SetPosition;
    bool SetPosition(double x, double y, double z, double yaw, double pitch, double roll,
                     uint32_t flags) override;

    void OnCleanUp() override {}

    void AddAttached(CRenderable *child);
    void RemoveAttached(CRenderable *child);
    CRenderable *GetAttachParent() const { return m_parentObject; }
    std::set<CRenderable *> GetAttachedChildren() const;
    kmt::Vector3D GetAttachOffset() const;
    void SetAttachOffset(const kmt::Vector3D &offset);
    // A carrier id restored from a project file, resolved at the next Update.
    void SetPendingParentId(const std::string &id);
    std::string GetPendingParentId() const;
    uint32_t GetFgColorWithAlpha() const { return m_fgColor; }
    uint32_t GetBgColorWithAlpha() const { return m_bgColor; }
    const CBoundingBox &GetBoundingBox() const { return m_boundingBox; }

    // Tile level of a visibility distance for overlay drawing.
    static int OverlayLevelOfDistance(double distance);
    // Whether a terrain tile of `level` draws an object of these visibility
    // distances into its overlay: the levels from that of the maximum
    // distance to that of the minimum one, both included. Loader-side copies
    // of an object's look pass their own distances.
    static bool OverlayLevelInRange(int level, double maxDistance, double minDistance);

    // Recomputes the bounding sphere (flag bit 0x20).
    virtual void UpdateFastBS() {}

protected:
    // For the kinds that offer a copy of their own (the tag keeps every
    // other kind uncopyable): the copy takes the look, ranges, tooltip and
    // bounds, but neither the carrier nor the riders, so it starts detached.
    struct DetachedCopy {};
    CRenderable(const CRenderable &other, DetachedCopy);
    // What such a copy takes, assigned: this object keeps its id, group,
    // carrier, riders and queue membership.
    void AssignDetached(const CRenderable &other);
    // For drawables that a container owns outside the tree (feature icons):
    // they never carry nor follow another object, so neither AttachTo nor
    // their destruction needs the scene lock, and they may die while their
    // owner holds locks the scene lock precedes.
    struct Unlinked {};
    explicit CRenderable(Unlinked);

    // The bounding box as a yellow wireframe, slightly enlarged, in the
    // current GL transformation.
    virtual void DrawBBox();
    // The same for the canvas's tile and this object's own distances.
    // Defined beside the canvas, in the terrain folder, which this one may
    // not see.
    bool CullOverlayLod(const COverlayRender &canvas) const;

    void InitRenderable();
    void DetachFromParent();

    uint8_t m_visibleMask = 255;
    std::wstring m_toolTip;
    double m_maxVisibilityDistance = 1000000.0;
    double m_minVisibilityDistance = 0.0;
    bool m_attached = false;
    bool m_autoDetach = true;
    CRenderable *m_parentObject = nullptr;
    bool m_linkable = true;
    uint32_t m_fgColor = 0xFF00FF00u;
    uint32_t m_bgColor = 0x00646464u;
    double m_fgAlpha = 1.0;
    double m_bgAlpha = 0.0;
    float m_bsRadius = 0.0f;
    kmt::Vector3D m_bsCenter{0.0, 0.0, 6378137.0};
    CBoundingBox m_boundingBox;

private:
    // What links the object to others, kept apart from it: few objects ride
    // on a carrier or carry riders, and a project load makes every object
    // without them. None means no offset, no pending carrier, no riders.
    struct Links {
        // Stored as (-dx, -dy, +dz) of the offset given to AttachTo.
        kmt::Vector3D attachOffset;
        std::string pendingParentId;
        std::set<CRenderable *> attachedChildren;
    };
    // Object locked: the links, made on first use.
    Links &LinksOf();
    std::unique_ptr<Links> m_links;
};

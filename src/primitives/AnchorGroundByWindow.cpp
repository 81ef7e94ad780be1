/*
 * Holds one sampled height per window and frame serial. Record overwrites or adds an entry, and
 * both lookups answer only while the anchor still equals the sampled one.
 */
#include "primitives/AnchorGroundByWindow.h"

#include <algorithm>

#include "core/FrameValues.h"
#include "scene/SceneWindow.h"

const double *AnchorGroundByWindow::Find(ISceneWindow *window,
                                         const kmt::Vector3D &anchor) const {
    const uint64_t serial = window ? window->GetFrameContext().serial : 0;
    // Record keeps at most one entry per window and serial, so a differing anchor ends the search
    // with null. The pointer returned is valid until the next Record or Clear.
    for (const Entry &entry : m_entries)
        if (entry.window == window && entry.frameSerial == serial)
            return entry.anchor == anchor ? &entry.height : nullptr;
    return nullptr;
}

const double *AnchorGroundByWindow::FindForFrame(const FrameContext &frame,
                                                 const kmt::Vector3D &anchor) const {
    for (const Entry &entry : m_entries)
        if (entry.frame == &frame && entry.frameSerial == frame.serial)
            return entry.anchor == anchor ? &entry.height : nullptr;
    return nullptr;
}

void AnchorGroundByWindow::Record(ISceneWindow *window, const kmt::Vector3D &anchor,
                                  double height) {
    const uint64_t serial = window ? window->GetFrameContext().serial : 0;
    for (Entry &entry : m_entries)
        if (entry.window == window && entry.frameSerial == serial) {
            entry.anchor = anchor;
            entry.height = height;
            return;
        }
    // A new window: the entries of closed ones go, and so does an entry of
    // an earlier window at this address.
    std::erase_if(m_entries, [&](const Entry &entry) {
        // The entry made without a window has no lifetime to check and stays.
        return entry.window && (entry.window == window || !SceneWindows::IsLive(entry.window));
    });
    m_entries.push_back(Entry{window, window ? &window->GetFrameContext() : nullptr, serial,
                              anchor, height});
}

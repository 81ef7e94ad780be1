#pragma once

namespace platform::gl {

// One lock for the GL work of every window in the process.
//
// Mesa's llvmpipe (the GL of this platform) shares one rasteriser between all
// contexts of a display. When a context reads a texture or a buffer, or makes
// a sampler view (every glBitmap batch does), the driver walks the queued
// scenes of every other context of the display to flush the ones that use the
// resource, without taking those contexts' own locks. A second window drawing
// at that moment grows or frees the scene being walked, and the walk reads
// freed memory: two windows that draw at the same time crash inside the
// driver now and then. The contexts of one window are already kept apart by
// the window's GL lock; this lock keeps the windows apart.
//
// In the engine's lock order it comes right after a window's GL lock. Work that
// issues no GL (the cull pass's walk of the tree) runs with it released, so the
// windows still cull at the same time.
class DriverLock {
public:
    DriverLock();
    ~DriverLock();
    DriverLock(const DriverLock &) = delete;
    DriverLock &operator=(const DriverLock &) = delete;

    // For locks held across calls (captures): every Enter is matched by a Leave
    // on the same thread.
    static void Enter();
    static void Leave();
};

// Releases the driver lock the calling thread holds (at any depth) for its
// lifetime, and takes it back at the same depth. Only for code that issues no
// GL and takes no lock that comes before the driver lock.
class DriverLockReleased {
public:
    DriverLockReleased();
    ~DriverLockReleased();
    DriverLockReleased(const DriverLockReleased &) = delete;
    DriverLockReleased &operator=(const DriverLockReleased &) = delete;

private:
    int m_depth;
};

} // namespace platform::gl

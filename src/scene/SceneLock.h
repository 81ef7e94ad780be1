#pragma once

#include "platform/sync/CriticalSection.h"

// The process-wide scene lock. Structural changes of the information tree and
// the id maps happen under it on the host's thread, and the render thread
// walks the tree under it.
//
// THE LOCK ORDER of the engine. A thread that holds one of these locks takes
// only locks further down the list, on every path, destruction included:
//   1. the window-registry lock (EntryGuard::RegistryLock: every exported
//      call holds it; render threads take it only from the event callback,
//      outside the GL lock, and give up when the host waits for them);
//   1a. a window's use count lock (WindowUseCount, viewer: the best paths
//       that run on a window without the registry lock). Right after the
//       registry lock because a path takes the window into use under it and
//       leaving the window waits on it with the registry lock held; so a
//       running path must not need the registry lock again before it drops
//       its use, and nothing is taken while this lock is held;
//   2. a window's GL lock (the render thread for each frame, captures);
//   2a. the GL driver lock (platform::gl::DriverLock: the GL work of every
//      window, one at a time; the render thread lets it go around the cull
//      pass's walk of the tree);
//   2b. the joined-window list (SceneWindows::Join; TreeRemovalLocks holds
//       it while it takes the view-layout locks of every window, in address
//       order, for a removal from the shared tree);
//   2c. a window's navigation lock (the camera and the input state: the
//       host's camera calls, the frame's copy of its camera; the frame hands
//       that copy on rather than reading the camera again further down);
//   3. a window's view-layout lock (culling and drawing, deletions);
//   3a. the cull lock (CullLock: the cull pass around its tree walk; the
//      memory monitor takes it before the managed-object queue's lock);
//   4. the scene lock (this one);
//   5. an object registry's own locks (deferred releases, focus, tasks);
//   6. the locks of single groups and objects (CLockable), parent before
//      child, never two siblings at once, except a shape's assignment,
//      which holds the two shapes' locks taken in address order;
//   6-sl. a scene layer's locks: its item lock (the layer's own lock, held
//      by the cull pass's walk of the layer, the page readers and every
//      release of nodes), then a node's lock (parent before child), then the
//      layer's entity, group or status lock, then an entity's lock, then a
//      model's lock. The layer's model lock is never held with its entity
//      lock; its node map lock is a leaf. A proxy's lock comes before the
//      entity lock only when no layer lock is held (the layer binds proxies
//      after leaving its entity lock);
//   6a. the texture cache's locks, in their own order: texture manager,
//      texture handle, texture object, staging pool, then the lock of a
//      VisitPriorityQueue (which also comes after the cull lock);
//   6b. the text locks, after the GL driver lock on the render thread: a
//      text pass (TextRender), a text (TextBase), the glyph atlas
//      (CharTextureManager, process-wide, shared by every window), the
//      font service (FreeTypeGlyphInfo), the atlas's cell allocator. A
//      window's font set-up and its render thread's end take the atlas lock
//      before the font service's.
//   6c. the AVI writer's lock (process-wide; a recording render thread holds
//      it over a frame's write and takes only log locks inside).
//   7. leaf locks that call nothing while held (glyph queue, trigger lists,
//      log files, the font service's family table).
// Destroying a tree object takes the scene lock (its destructor detaches
// it), so no group or object lock may be held while an object dies: drop
// such locks before releasing what was read or built.
platform::CriticalSection &SceneLock();

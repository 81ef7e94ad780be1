#pragma once

// The GL objects the viewers share live in one share group per display,
// kept by the display's anchor context beyond any window. When the last
// viewer has gone and nothing names an object of the group any more, the
// group (and the driver's state kept for it, some MB) can go; the next
// viewer starts a new one. A name of an ended group would name nothing, or
// an unrelated object of the next group, so the group stays while any
// holder is left.
namespace SharedGLObjects {

// The first process-wide holder of shared GL names still holding some (for
// the log), or null when none is left.
const wchar_t *FirstHolder();

// After the last viewer has stopped: ends the share groups no context and
// no holder uses any more, and logs what kept them otherwise.
void ReleaseWhenUnheld();

} // namespace SharedGLObjects

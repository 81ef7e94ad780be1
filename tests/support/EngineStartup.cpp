// Compiled into every test program (not taken from the support archive, where
// nothing would reference it): registers the engine's object kinds before
// the first test, as the viewer does when the engine starts.
// The viewer's loader threads start without the 100 ms between them: the
// order they start in still holds, and every viewer start in a test would
// otherwise wait most of a second.
#include <chrono>

#include "render/LoaderThreads.h"
#include "viewer/ObjectKindRegistration.h"

namespace {

const bool g_kindsRegistered = (RegisterObjectKinds(), true);
const bool g_loaderSpacingShortened =
    (LoaderThreads::SetStartSpacing(std::chrono::milliseconds(0)), true);

} // namespace

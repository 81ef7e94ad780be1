// Compiled into every test program (not taken from the support archive, where
// nothing would reference it): registers the engine's object kinds before
// the first test, as the viewer does when the engine starts.
#include "viewer/ObjectKindRegistration.h"

namespace {

const bool g_kindsRegistered = (RegisterObjectKinds(), true);

} // namespace

#pragma once

class Kelvoran;

// The data engine of the current viewer window as the data access reaches
// it: the viewer, which the data access does not see, installs the lookup.
namespace DataEngineAccess {
using Lookup = Kelvoran *(*)();
void SetLookup(Lookup lookup);
// Null without a lookup or when the current window has no engine.
Kelvoran *Current();
} // namespace DataEngineAccess

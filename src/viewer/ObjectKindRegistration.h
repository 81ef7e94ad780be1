#pragma once

// Registers every object kind, the record formats and the hooks the scene
// reaches the folders above it by. Called once at the engine's start-up (the
// viewer's construction) and by the test programs, so both register the same
// way; later calls do nothing.
void RegisterObjectKinds();

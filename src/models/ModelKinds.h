#pragma once

// Registers the record formats of the models, moving objects, camera routes, terrain videos and
// particle effects with the scene, once at start-up (see RegisterObjectKinds).
void RegisterModelKinds();

// Lets the scene's object registry reach models (see IModelHooks).
void InstallModelRegistryHooks();

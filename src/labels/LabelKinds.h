#pragma once

// Registers the record formats of the labels with the
// scene, once at start-up (see RegisterObjectKinds).
void RegisterLabelKinds();

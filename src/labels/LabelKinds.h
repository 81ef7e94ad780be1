#pragma once

// Registers the record formats of the labels with the
// scene, once at start-up (see RegisterObjectKinds).
void RegisterLabelKinds();

// Tells spatial filters that a label is its point (called by RegisterLabelKinds).
void RegisterLabelFilterShapes();

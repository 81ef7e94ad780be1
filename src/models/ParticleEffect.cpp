#include "models/ParticleEffect.h"

#include "scene/NodeVisitor.h"

long ParticleEffect::accept(NodeVisitor& visitor) { return visitor.apply(*this); }

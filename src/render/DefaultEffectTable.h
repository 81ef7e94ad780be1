#pragma once

#include <array>
#include <memory>

#include "render/Effect.h"

// The three effects a drawable's effect index selects: 0 the transform
// effect, 1 the billboard effect (the shader one, else the fixed-function
// one, else none), 2 the model effect (pseudo-instancing, else the
// fixed-function one, else none). Made at the scene's GL set-up and released
// at its destruction, on the render thread.
class DefaultEffectTable {
public:
    enum Index { kTransform = 0, kBillboard = 1, kModel = 2, kCount = 3 };

    ~DefaultEffectTable() { Release(); }

    // Makes each preferred effect; one whose Init fails is released and its
    // fallback tried the same way.
    void Create();
    // Releases and deletes all three.
    void Release();
    // Null for an empty slot or an index out of range.
    Effect *Get(int index) const;
    // Puts an effect of the host's own into a slot (the previous one is
    // released); an index out of range is ignored.
    void Set(int index, std::unique_ptr<Effect> effect);

private:
    std::array<std::unique_ptr<Effect>, kCount> m_slots;
};

// The draw protocol of the loops that use effects: for each drawable call
// Use with its effect index, which ends the previous effect and begins the
// new one when the index changed (an empty slot keeps the previous one);
// then the drawable draws between the effect's PushMatrix and PopMatrix.
// Finish ends the current effect. The current effect is published through
// Effect::Current while the run lasts.
class EffectRun {
public:
    explicit EffectRun(const DefaultEffectTable &table) : m_table(table) {}
    ~EffectRun() { Finish(); }
    EffectRun(const EffectRun &) = delete;
    EffectRun &operator=(const EffectRun &) = delete;

    // The effect to draw the drawable with (null when none was ever usable).
    Effect *Use(int effectIndex);
    void Finish();

private:
    const DefaultEffectTable &m_table;
    Effect *m_current = nullptr;
    int m_index = -1;
};

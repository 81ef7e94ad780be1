/*
 * Builds the table of drawing effects with their fallbacks and switches between them during a draw
 * loop. The table owns the effects, while EffectRun keeps only a raw pointer to the current one,
 * so Create, Set and Release must not replace that effect while a run uses it.
 */
#include "render/DefaultEffectTable.h"

#include "render/CDefaultEffect.h"
#include "render/CGLBillboardEffect.h"
#include "render/CGLBillboardShaderEffect.h"
#include "render/CGLModelEffect.h"
#include "render/CGLPseudoInstance.h"

namespace {

std::unique_ptr<Effect> Initialised(std::unique_ptr<Effect> effect) {
    if (effect->Init())
        return effect;
    effect->Release();
    return nullptr;
}

template <typename Preferred, typename Fallback> std::unique_ptr<Effect> PreferOrFallBack() {
    if (auto effect = Initialised(std::make_unique<Preferred>()))
        return effect;
    return Initialised(std::make_unique<Fallback>());
}

} // namespace

void DefaultEffectTable::Create() {
    Release();
    m_slots[kTransform] = Initialised(std::make_unique<CDefaultEffect>());
    m_slots[kBillboard] = PreferOrFallBack<CGLBillboardShaderEffect, CGLBillboardEffect>();
    m_slots[kModel] = PreferOrFallBack<CGLPseudoInstance, CGLModelEffect>();
}

void DefaultEffectTable::Release() {
    for (auto &slot : m_slots) {
        if (slot)
            slot->Release();
        slot.reset();
    }
}

Effect *DefaultEffectTable::Get(int index) const {
    if (index < 0 || index >= kCount)
        return nullptr;
    return m_slots[static_cast<size_t>(index)].get();
}

void DefaultEffectTable::Set(int index, std::unique_ptr<Effect> effect) {
    if (index < 0 || index >= kCount)
        return;
    auto &slot = m_slots[static_cast<size_t>(index)];
    // Init is not called on the new effect, so that is left to the caller; a null one empties the
    // slot.
    if (slot)
        slot->Release();
    slot = std::move(effect);
}

Effect *EffectRun::Use(int effectIndex) {
    if (effectIndex == m_index)
        return m_current;
    Effect *next = m_table.Get(effectIndex);
    // m_index stays as it was, so going back to the previous index needs no End and Begin.
    if (!next)
        return m_current;
    // End comes before Begin so that the outgoing effect can't undo what the new one binds.
    if (m_current)
        m_current->End();
    next->Begin();
    m_current = next;
    m_index = effectIndex;
    Effect::SetCurrent(m_current);
    return m_current;
}

void EffectRun::Finish() {
    if (m_current)
        m_current->End();
    m_current = nullptr;
    m_index = -1;
    Effect::SetCurrent(nullptr);
}

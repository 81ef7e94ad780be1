#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "core/FrameValues.h"

namespace test {

// Two windows that count their frames apart and share process-wide state:
// the owner acts at its frame, draws some frames more and may close; then
// the other window acts at its own frame.
struct TwoWindowFrames {
    uint32_t ownerFrame;    // the owner window's frame when it acts
    uint32_t ownerFramesOn; // frames the owner window draws after that
    bool ownerClosed;       // the owner window ends before the other acts
    uint32_t otherFrame;    // the other window's frame when it acts
};

// Runs ownerStep(owner) with the owner's frame count set (the step installs
// the owner's frame values itself where it acts on the owner's thread), and
// otherStep() inside the other window's frame values. The other window does
// not act once the owner's step has failed fatally.
template <class OwnerStep, class OtherStep>
void ActInTwoWindows(const TwoWindowFrames &frames, OwnerStep &&ownerStep, OtherStep &&otherStep) {
    auto owner = std::make_unique<FrameContext>();
    FrameContext other;
    owner->frameNumber = frames.ownerFrame;
    std::forward<OwnerStep>(ownerStep)(*owner);
    if (::testing::Test::HasFatalFailure())
        return;
    owner->frameNumber += frames.ownerFramesOn;
    if (frames.ownerClosed)
        owner.reset();
    other.frameNumber = frames.otherFrame;
    FrameContextScope scope(other);
    std::forward<OtherStep>(otherStep)();
}

} // namespace test

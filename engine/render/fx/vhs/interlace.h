// The VHS interlace memory: at most two kept source frames, each with the
// step time it was kept at. A frame weaves with the kept frame about one
// NTSC frame older; a step back in time, a long step or the same time again
// finds none (no comb) until the memory catches up. Pure functions over
// the slots' bookkeeping; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "render/gpu/gpu.h"

namespace qv::fx::vhs {

struct SlotState {
  bool used = false;
  double time_s = 0;  // the step time of the kept frame
  Size size;          // of the slot's target
};

// The used slot of `size` whose age t - time is in (0, 1.5 / 29.97] and
// closest to 1 / 29.97 s (the earlier slot on ties); none when there is none.
std::optional<size_t> weave_slot(const std::vector<SlotState>& slots, double t, Size size);

// The slot this frame's source is kept in: the first used slot holding
// exactly t; else, skipping the weave slot, the last unused slot in index
// order, or the used one with the smallest time (the earlier on ties).
size_t keep_slot_for(const std::vector<SlotState>& slots, double t, std::optional<size_t> weave);

}  // namespace qv::fx::vhs

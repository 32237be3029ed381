// Test support only: the CPU twin of the kinetic trace's passes, the same
// f32 steps in the same order (fused where the shaders fuse), carried from
// frame to frame with the node's own step state. Frames are drawn as the
// node draws them: prep, the step (analysis, anchors, memory) or a redo or
// nothing, then the display.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "render/fx/kinetic_trace/state.h"
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/uniform/blocks/particle.h"

namespace qv::fx::kinetic_trace::model {

using Rgba = std::array<float, 4>;

// An rgba8 picture as bytes, rows from the top.
struct Bytes {
  Size size;
  std::vector<std::array<uint8_t, 4>> px;
};

// An r32float picture.
struct Floats {
  Size size;
  std::vector<float> px;
};

struct TraceState {
  std::array<float, 20> v{};  // signal, stats, times, flags, bins
};

struct Twin {
  StepState state;
  std::optional<Size> processing;
  Bytes current, fine, medium, broad, history[2], fine_back, medium_back, broad_back;
  Floats luma_current, luma_anchor, luma_anchor_back;
  TraceState st, st_back;
  Bytes atlas;  // the trace atlas as handed to the node

  // One frame: `source` the step's picture (binary16 values), drawn into
  // an output of `output`. The display's linear premultiplied pixels.
  std::vector<Rgba> frame(const params::Params& params, Size source_size, const std::vector<Rgba>& source,
                          Size output, double time_s);
  // The node's take_back.
  bool take_back();
};

// The passes one by one, for tests that look between them.
void prep(Twin& t, Size src_size, const std::vector<Rgba>& src);
void luma(Twin& t);
void analyse(Twin& t, const blocks::TraceStep& step, bool first);
void refresh(Twin& t, bool force);
void copy_state(Twin& t, bool backup);
void memory(Twin& t, const blocks::EffectParams& block, int parity);
std::vector<Rgba> display(const Twin& t, const blocks::DisplayParams& block, int parity, Size src_size,
                          const std::vector<Rgba>& src, Size output);

}  // namespace qv::fx::kinetic_trace::model

// The pixel sort effect's parameters: its key list, the animation of angle,
// threshold, density and streak flow over the loop, and the plan of one
// frame: the "params" block (`SortParams`), the line geometry, the batches
// of the line work and the sizes of its buffers and targets.
//
// Values are read by name with JavaScript coercion, fall back as each reader
// says and are computed in f64; the block writer narrows them to f32. Pure
// functions; any thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "render/fx/pixel_sort/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/light.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::pixel_sort {

inline constexpr std::string_view effect_id = "pixelSort";

// Most words of one walk batch's segment region.
inline constexpr double batch_words = 4194304;
// Longest reach a streak may have; a frame whose reach bound exceeds it
// draws without line work.
inline constexpr double reach_limit = 16384;
// Longest line that is sorted; longer lines are not. Segments hold 16-bit
// positions within one streak, at most reach_limit long, so this limit only
// keeps the behaviour unchanged.
inline constexpr double line_limit = 65535;

// The animated values: angle in degrees, threshold and randomness held to
// 0..1, and the streak flow (amount 0, phase 0, 1 turn, 1 tick at rest).
struct Animated {
  double angle = 0;
  double threshold = 0.33;
  double randomness = 0.39;
  bool flowing = false;
  double flow_amount = 0;
  double flow_phase = 0;
  double flow_len_cycles = 1;
  double flow_flick_ticks = 1;
};

// The values at the loop clock `clock` (read only while "animate" is truthy).
Animated animated_sort(const params::Get& params, const motion::LoopClock& clock);

// Everything one frame needs besides its programs.
struct SortPlan {
  blocks::SortParams params;
  // The tone stage's per-frame values ("tone"): the power's exponent, the
  // contrast factor and the brightness offset (tone_block).
  blocks::Vec4F32 tone;
  bool flowing = false;
  double width = 1, height = 1;  // the document, W and H
  double lines = 0;              // lines the line work sorts; 0: none
  double columns = 2, rows = 1;  // the walk grid (lines target size)
  double line_length = 1;        // L, at least 1
  double batch = 1;              // B, lines per walk batch
  double segment_words = 0;      // L x B
  double map_words = 1;          // words of the sort map, keys and widths
  bool mapped = true;            // the sort map covers the document
};

// The plan for a `source` picture drawn into `output`. `needs_edge` is the
// moves block's needs-edge lane; `buffer_limit_bytes` the largest storage
// buffer the device binds (the smaller of its buffer and storage binding
// limits): a document whose per-pixel buffers would exceed it keeps a
// one-word sort map and draws the toned picture without line work.
SortPlan plan_sort(const params::Get& params, const motion::LoopClock& clock, Size source, Size output,
                   double needs_edge, uint64_t buffer_limit_bytes);

// The tone stage's values that depend on the block alone, worked out once a
// frame in the shaders' f32 steps from the block's f32 values: 1 / max(gamma,
// 0.0001), 1 + contrast / 100 and brightness / 100, each quotient by
// `look::reciprocal_divide`; 0 last.
blocks::Vec4F32 tone_block(const blocks::SortParams& p);

// Words to bytes, saturating at the largest u64.
uint64_t word_bytes(double words);

}  // namespace qv::fx::pixel_sort

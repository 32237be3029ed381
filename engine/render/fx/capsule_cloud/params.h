// The capsule cloud effect's parameters: its key list, the facts it reads
// from its word table and label atlas, and the packing of one frame's
// values into the `CapsuleParams` block with the walk sizes beside it.
//
// Values are read with JavaScript coercion and computed in f64; the block
// writer narrows them to f32. Pure functions; any thread; nothing fails.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "render/fx/capsule_cloud/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/overlay.h"

namespace qv::fx::capsule_cloud {

inline constexpr std::string_view effect_id = "capsuleCloud";

inline constexpr double most_slots = 1024;
inline constexpr double most_walk_steps = 4096;

// What the frame reads from its pictures' heads (fallbacks as given).
struct Facts {
  double words = 1, max_len = 1, min_width_em = 0.6;  // word table
  double cols = 1, rows = 1, glyphs = 1;              // label atlas
  double layout_width = 1;                            // layout source width in texels
};

struct CapsuleFrame {
  blocks::CapsuleParams block;
  double pill_height = 22;  // output pixels
  uint32_t rows = 1;
  uint32_t slots = 1;
  bool sorted = false;
  uint32_t max_len = 1;     // the word table's longest word, at least 1
};

// The frame's block for an output of `output` at the loop clock `clock`.
CapsuleFrame pack_capsule(const params::Params& params, Size output, const motion::LoopClock& clock,
                          const Facts& facts);

// Whether the resolve restores the look's tone curve: display profile,
// a truthy finish without glow, noise or paper, the tone curve asked for,
// and no sound moves at work.
bool restores_display(const params::Params& params, bool moves_active);

}  // namespace qv::fx::capsule_cloud

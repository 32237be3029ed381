// The grid glyph effect's parameters: its key list, the mode codes and the
// packing of the `GridGlyphParams` block.
//
// Numbers go through `js::number` and take the packer's own fallback when
// they are absent or not finite; flags use script truthiness. Computed in
// f64; the block writer narrows to f32. Pure functions; any thread; nothing
// here fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "render/fx/grid_glyph/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/glyph.h"

namespace qv::fx::grid_glyph {

inline constexpr std::string_view effect_id = "gridGlyph";

// "subject" 0, "highlights" 1, "shadows" 2, "midtones" 3, "colorful" 4,
// "edges" 5, "details" 6; anything else -1.
double mask_mode_code(std::string_view text);
// "none" 0, "pulse" 1, "shift" 2, "morph" 3, "combo" 4; anything else 0.
double anim_mode_code(std::string_view text);

// The block of both programs; the scale-1 program leaves `canvasCell` unread.
// `needs_edge` is the moves' needs-edge lane.
blocks::GridGlyphParams pack(const params::Get& params, Size output, double time_s, double needs_edge);

}  // namespace qv::fx::grid_glyph

// The inscribe effect's four program slots and its one pass.
//
// Slot = 1 below a pixel scale of 1 - 2^-25 (the fine entry
// `fs_inscribe_fine`, else `fs_inscribe`) + 2 when the source has the
// output's size (inscribeScale1.wgsl, else inscribe.wgsl, which reads the
// source in canvas pixels and binds a picture texture for the page).
// Labels "qvstudio.inscribe" and "qvstudio.inscribe.1", ".fine" after them
// for the fine entries. Bindings "inscribe", "field", "moves", "src_tex",
// "atlas_tex", "atlas_sampler" and, in inscribe.wgsl, "picture_tex".
// Programs are built the first time their slot is drawn; owned by the node;
// one thread at a time.
#pragma once

#include <array>
#include <optional>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/glyph.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::inscribe {

inline constexpr std::string_view canvas_path = "fx/inscribe/inscribe.wgsl";
inline constexpr std::string_view scale1_path = "fx/inscribe/inscribeScale1.wgsl";

// Below this pixel scale the fine entry averages several looks per pixel.
inline constexpr double fine_below = 1 - 0x1p-25;

// The slot of a frame: 0..3 as above.
int slot_of(double pixel_scale, Size source, Size output);

using Programs = std::array<std::optional<Effect>, 4>;

struct Blocks {
  blocks::InscribeParams inscribe;
  blocks::FieldParams field;
  blocks::MovesParams moves;
};

struct Textures {
  WGPUTextureView source = nullptr;
  WGPUTextureView atlas = nullptr;
  WGPUSampler sampler = nullptr;
  WGPUTextureView picture = nullptr;  // read by slots 0 and 1 only
};

// Builds the slot's program when missing, writes the blocks ("inscribe",
// "field", "moves"; the first failure is returned and nothing is drawn) and
// records one pass that replaces `output`.
Result<void> draw(Gpu& gpu, Programs& programs, int slot, Frame& frame, WGPUTextureView output,
                  const Textures& textures, const Blocks& blocks);

}  // namespace qv::fx::inscribe

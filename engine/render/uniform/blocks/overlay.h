// Blocks of the graphic overlay effects (capsuleCloud, cctv, hudTracker;
// brandGenerator2 has none of its own).
#pragma once

#include "render/uniform/blocks/counted.h"

namespace qv::blocks {

// Fixes the byte layouts of the capsule, CCTV and HUD parameter blocks and gathers them in one
// table for QV_BLOCKS_END. The fields are vec4f or arrays of vec4f, so offsets advance in steps of
// 16 and no block has padding. A field added in the middle moves every later offset and the size.
QV_BLOCKS_BEGIN(overlay);

#define QV_CAPSULE_PARAMS(M)                                                                              \
  M(size, vec4f, 0) M(pill, vec4f, 16) M(gates, vec4f, 32) M(style, vec4f, 48) M(motion, vec4f, 64)               \
      M(text, vec4f, 80) M(glass, vec4f, 96) M(shadow, vec4f, 112) M(atlas, vec4f, 128) M(custom0, vec4f, 144)    \
          M(custom1, vec4f, 160) M(custom2, vec4f, 176) M(custom3, vec4f, 192) M(custom4, vec4f, 208)            \
              M(bg, vec4f, 224) M(profile, vec4f, 240)
QV_BLOCK(CapsuleParams, "CapsuleParams", 256, QV_CAPSULE_PARAMS);

// All 32 callouts are written on every write, used or not.
#define QV_CCTV_COMPOSE(M) M(size, vec4f, 0) M(callouts, vec4f_array<32>, 16)
// The array starts after the 16 bytes of size and ends at 16 + 32 * 16 = 528. The count is part of
// the layout, so changing it changes the block size.
QV_BLOCK(CctvCompose, "CctvCompose", 528, QV_CCTV_COMPOSE);

#define QV_CCTV_POST(M) M(size, vec4f, 0) M(grade, vec4f, 16) M(flags, vec4f, 32)
QV_BLOCK(CctvPost, "CctvPost", 48, QV_CCTV_POST);

#define QV_HUD_PARAMS(M)                                                                                  \
  M(size, vec4f, 0) M(style, vec4f, 16) M(look, vec4f, 32) M(motion, vec4f, 48) M(mode, vec4f, 64) M(tone, vec4f, 80) \
      M(fg, vec4f, 96)
QV_BLOCK(HudParams, "HudParams", 112, QV_HUD_PARAMS);

inline constexpr BlockInfo overlay_blocks[] = {
    info<CapsuleParams>(),
    info<CctvCompose>(),
    info<CctvPost>(),
    info<HudParams>(),
};
QV_BLOCKS_END(overlay, overlay_blocks);

}  // namespace qv::blocks

// Blocks of the shared effect helpers' own programs: the halftone press
// screen, the ascii shape engine and the moves post pass.
#pragma once

#include "render/uniform/blocks/counted.h"

namespace qv::blocks {

// Starts the count for the six blocks below; another use of __COUNTER__ before QV_BLOCKS_END would
// throw it off.
QV_BLOCKS_BEGIN(helpers);

// Halftone press screen. `ink2` and `ink2b` are two distinct members.
#define QV_PRESS_PARAMS(M)                                                                                \
  M(fg, vec4f, 0) M(bg, vec4f, 16) M(ink2, vec4f, 32) M(ink0, vec4f, 48) M(ink1, vec4f, 64) M(ink2b, vec4f, 80) \
      M(ink3, vec4f, 96) M(angles, vec4f, 112) M(shiftX, vec4f, 128) M(shiftY, vec4f, 144)                     \
          M(resolution, vec2f, 160) M(offset, vec2f, 168) M(spiral, vec2f, 176) M(spacing, f32, 184)            \
              M(grain, f32, 188) M(spot, f32, 192) M(inks, f32, 196) M(spiralOn, f32, 200) M(gcr, f32, 204)     \
                  M(bend, f32, 208) M(keyline, f32, 212) M(colorMode, f32, 216) M(emissiveGain, f32, 220)       \
                      M(scale, f32, 224) M(toSource, f32, 228) M(preK, f32, 232) M(formK, f32, 236)
// Members run from strict to loose alignment: ten vec4f up to 160, three vec2f up to 184, then
// fourteen f32 up to 240. That order leaves no hole. The inks are not stored by number: `ink2` is
// at 32, ahead of `ink0` at 48, and `ink2b` is at 80.
QV_BLOCK(PressParams, "PressParams", 240, QV_PRESS_PARAMS);

#define QV_PRESS_FILTER(M)                                                                                     \
  M(srcSize, vec2f, 0) M(dstSize, vec2f, 8) M(k, f32, 16) M(radius, f32, 20) M(horizontal, f32, 24) M(mode, f32, 28) \
      M(gamma, f32, 32) M(contrast, f32, 36) M(brightness, f32, 40) M(invert, f32, 44) M(neutral, f32, 48)          \
          M(raw, f32, 52)
// Ends at 52 + 4 = 56, a multiple of the 8-byte alignment set by the vec2f members.
QV_BLOCK(PressFilter, "PressFilter", 56, QV_PRESS_FILTER);

// `paper` is a vec3f and has to start at a multiple of 16, so it skips from 24 to 32 and leaves 44
// to 47 open behind it.
#define QV_PRESS_GLOW(M) \
  M(size, vec2f, 0) M(k, f32, 8) M(radius, f32, 12) M(mode, f32, 16) M(amount, f32, 20) M(paper, vec3f, 32)
QV_BLOCK(PressGlow, "PressGlow", 48, QV_PRESS_GLOW);

// Ascii shape engine.
#define QV_SHAPE_PARAMS(M)                                                                                 \
  M(grid, vec4f, 0) M(contrast, vec4f, 16) M(pick, vec4f, 32) M(mode, vec4f, 48) M(follow, vec4f, 64)            \
      M(risoA, vec4f, 80) M(risoB, vec4f, 96) M(risoP, vec4f, 112) M(risoK, vec4f, 128)
QV_BLOCK(ShapeParams, "ShapeParams", 144, QV_SHAPE_PARAMS);

#define QV_RISO_PARAMS_ASCII_RISO(M) M(inkA, vec4f, 0) M(inkB, vec4f, 16) M(offset, vec4f, 32)
// The suffix belongs to the C++ name only; in WGSL the struct is RisoParams.
QV_BLOCK(RisoParamsAsciiRiso, "RisoParams", 48, QV_RISO_PARAMS_ASCII_RISO);

// Moves post pass.
#define QV_MOVES_POST(M) M(frame, vec4f, 0)
QV_BLOCK(MovesPost, "MovesPost", 16, QV_MOVES_POST);

// A new block needs an entry here and a higher count in the catalogue test.
inline constexpr BlockInfo helpers_blocks[] = {
    info<PressParams>(), info<PressFilter>(),         info<PressGlow>(),
    info<ShapeParams>(), info<RisoParamsAsciiRiso>(), info<MovesPost>(),
};
QV_BLOCKS_END(helpers, helpers_blocks);

}  // namespace qv::blocks

// Blocks that many programs declare identically, and the bare-type blocks.
#pragma once

#include "render/uniform/blocks/counted.h"

namespace qv::blocks {

QV_BLOCKS_BEGIN(shared);

#define QV_MOVES_PARAMS(M) M(head, vec4f, 0) M(moves, vec4f_array<16>, 16)
// Array elements are 16 bytes apart, so 16 of them after the head end at 16 + 16 * 16 = 272.
QV_BLOCK(MovesParams, "MovesParams", 272, QV_MOVES_PARAMS);

#define QV_FIELD_PARAMS(M)                                                                            \
  M(f0, vec4f, 0) M(f1, vec4f, 16) M(f2, vec4f, 32) M(f3, vec4f, 48) M(f4, vec4f, 64) M(pal0, vec4f, 80) \
      M(pal1, vec4f, 96) M(pal2, vec4f, 112) M(pal3, vec4f, 128) M(pal4, vec4f, 144)
// field_bytes_active reads f0 to f4 by raw byte offset, for example f1.y at 20. Moving a member
// within the first 80 bytes would break that test unless its offsets change too. The palette from
// 80 on is not part of it.
QV_BLOCK(FieldParams, "FieldParams", 160, QV_FIELD_PARAMS);

#define QV_DISPLACE_PARAMS(M) M(scatter, vec2f, 0) M(wind, vec2f, 8) M(wobble, vec2f, 16) M(time, vec2f, 24)
QV_BLOCK(DisplaceParams, "DisplaceParams", 32, QV_DISPLACE_PARAMS);

#define QV_DITHER_MOTION_PARAMS(M) M(m0, vec4f, 0) M(m1, vec4f, 16) M(m2, vec4f, 32)
QV_BLOCK(DitherMotionParams, "DitherMotionParams", 48, QV_DITHER_MOTION_PARAMS);

#define QV_ASCII_PARAMS(M)                                                                            \
  M(resolution, vec2f, 0) M(counts, vec2f, 8) M(tone, vec4f, 16) M(style, vec4f, 32) M(finish, vec4f, 48) \
      M(atlas, vec4f, 64) M(hdr, vec4f, 80) M(boil, vec4f, 96) M(board, vec4f, 112) M(flags, vec4f, 128)  \
          M(fg, vec4f, 144) M(bg, vec4f, 160) M(inks, vec4f, 176)
QV_BLOCK(AsciiParams, "AsciiParams", 192, QV_ASCII_PARAMS);

// A bare block stands for a binding whose type is no struct. This one is 4 bytes, yet its slot
// spans 16.
QV_BARE(ScalarF32, f32);
QV_BARE(Vec2F32, vec2f);
QV_BARE(Vec2U32, vec2u);
QV_BARE(Vec4F32, vec4f);
// The length is part of the type: 7 elements are 112 bytes and 9 are 144, so each length needs its
// own block.
QV_BARE(Vec4F32Array7, vec4f_array<7>);
QV_BARE(Vec4F32Array9, vec4f_array<9>);

inline constexpr BlockInfo shared_blocks[] = {
    info<MovesParams>(), info<FieldParams>(), info<DisplaceParams>(), info<DitherMotionParams>(),
    info<AsciiParams>(), info<ScalarF32>(),   info<Vec2F32>(),        info<Vec2U32>(),
    info<Vec4F32>(),     info<Vec4F32Array7>(), info<Vec4F32Array9>(),
};
QV_BLOCKS_END(shared, shared_blocks);

}  // namespace qv::blocks

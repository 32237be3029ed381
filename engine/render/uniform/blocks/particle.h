// Blocks of the particle, simulation and motion effects (sparkField has its
// own header). Every lane is f32 except `count` and `tick` of BrushSim
// (ToUint32).
#pragma once

#include "render/uniform/blocks/counted.h"

namespace qv::blocks {

// A member row gives name, type and byte offset, and the offsets follow WGSL alignment: f32 and
// u32 sit on multiples of 4, vec2f on 8, vec4f and mat4x4f on 16. The size given to QV_BLOCK is
// the end of the last member rounded up to the largest alignment. Change a row only together with
// the shader struct, since UniformBlocks::write refuses a block whose size or hash differs from
// the slot's.
QV_BLOCKS_BEGIN(particle);

// stardust.
#define QV_STARDUST_PARAMS(M)                                                                             \
  M(lattice, vec2f, 0) M(frame, vec4f, 16) M(particle0, vec4f, 32) M(particle1, vec4f, 48) M(style, vec4f, 64)    \
      M(motion, vec4f, 80) M(colorA, vec4f, 96) M(colorB, vec4f, 112) M(finishParams, vec4f, 128)                \
          M(tone, vec4f, 144) M(plate, vec4f, 160) M(holoBlue, vec4f, 176) M(holoCyan, vec4f, 192)               \
              M(holoMagenta, vec4f, 208) M(holoWhite, vec4f, 224) M(cycleWhite, vec4f, 240) M(flash, vec4f, 256) \
                  M(loops, vec4f, 272)
// lattice ends at byte 8 but frame needs a multiple of 16, so bytes 8 to 15 belong to no member.
// UniformBlocks::write clears its scratch bytes first, so such gaps hold 0.
QV_BLOCK(StardustParams, "StardustParams", 288, QV_STARDUST_PARAMS);

// particleBrush.
#define QV_BRUSH_SIM(M)                                                                                   \
  M(time, f32, 0) M(dt, f32, 4) M(count, u32, 8) M(tick, u32, 12) M(flowScale, f32, 16) M(flowStrength, f32, 20)  \
      M(drift, f32, 24) M(spring, f32, 28) M(drag, f32, 32) M(lifeMin, f32, 36) M(lifeMax, f32, 40)              \
          M(depth, f32, 44) M(cut, f32, 48) M(aspect, f32, 52) M(reset, f32, 56) M(scatter, f32, 60)             \
              M(useDepth, f32, 64) M(planeDepth, f32, 68) M(ortho, f32, 72) M(pad, f32, 76)
// Twenty 4-byte lanes make 80 bytes, with `pad` filling the last one. The order is fixed by the
// offsets, so a new scalar could take the place of `pad` without moving the others.
QV_BLOCK(BrushSim, "BrushSim", 80, QV_BRUSH_SIM);

#define QV_BRUSH_FADE(M) M(decay, f32, 0) M(diffuse, f32, 4) M(floorV, f32, 8) M(pad, f32, 12) M(texel, vec2f, 16)
// The widest alignment here is vec2f's 8, so the size stays 24 and is not rounded to 32. The slot
// that holds it still spans 32 bytes.
QV_BLOCK(BrushFade, "BrushFade", 24, QV_BRUSH_FADE);

#define QV_BRUSH_VIEW(M) M(viewProj, mat4x4f, 0) M(viewport, vec4f, 64) M(look, vec4f, 80) M(ink, vec4f, 96)
// The matrix is four 16-byte columns, which is why viewport starts at 64.
QV_BLOCK(BrushView, "BrushView", 112, QV_BRUSH_VIEW);

#define QV_BRUSH_RESOLVE(M) M(underlay, f32, 0) M(pad0, f32, 4) M(pad1, f32, 8) M(pad2, f32, 12)
QV_BLOCK(BrushResolve, "BrushResolve", 16, QV_BRUSH_RESOLVE);

// rainReveal.
#define QV_RAIN_PARAMS(M)                                                                                 \
  M(size, vec4f, 0) M(emit, vec4f, 16) M(flags, vec4f, 32) M(motion, vec4f, 48) M(life, vec4f, 64)                \
      M(finish, vec4f, 80) M(timing, vec4f, 96) M(ink, vec4f, 112) M(ground, vec4f, 128) M(wave, vec4f, 144)     \
          M(loops, vec4f, 160)
QV_BLOCK(RainParams, "RainParams", 176, QV_RAIN_PARAMS);

#define QV_REDUCE_PARAMS_RAIN_REDUCE(M) M(values, vec4f, 0)
// The C++ name carries a suffix because the print blocks also have a struct called ReduceParams in
// the shaders, with 48 bytes and other members.
QV_BLOCK(ReduceParamsRainReduce, "ReduceParams", 16, QV_REDUCE_PARAMS_RAIN_REDUCE);

// driftLines.
#define QV_DRIFT_PARAMS(M)                                                                                \
  M(size, vec4f, 0) M(pixelScale, f32, 16) M(sim0, vec4f, 32) M(sim1, vec4f, 48) M(tone, vec4f, 64)               \
      M(flags, vec4f, 80) M(work, vec4f, 96) M(spare, vec4f, 112) M(path, vec4f, 128) M(cell, vec4f, 144)        \
          M(fg, vec4f, 160) M(bg, vec4f, 176) M(loops, vec4f, 192)
// pixelScale ends at 20 and sim0 starts at 32, which leaves a 12-byte gap.
QV_BLOCK(DriftParams, "DriftParams", 208, QV_DRIFT_PARAMS);

// kineticTrace.
#define QV_PREP_PARAMS(M) M(size, vec4f, 0)
QV_BLOCK(PrepParams, "PrepParams", 16, QV_PREP_PARAMS);

#define QV_TRACE_STEP(M) M(sizes, vec4f, 0) M(grid, vec4f, 16) M(ranks, vec4f, 32) M(clock, vec4f, 48)
QV_BLOCK(TraceStep, "TraceStep", 64, QV_TRACE_STEP);

#define QV_ANCHOR_PARAMS(M) M(pick, vec4f, 0)
QV_BLOCK(AnchorParams, "AnchorParams", 16, QV_ANCHOR_PARAMS);

#define QV_EFFECT_PARAMS(M)                                                                               \
  M(texel, vec4f, 0) M(signal, vec4f, 16) M(memory, vec4f, 32) M(motion, vec4f, 48) M(feedback, vec4f, 64)        \
      M(modes, vec4f, 80) M(inkColor, vec4f, 96) M(curve, vec4f, 112)
QV_BLOCK(EffectParams, "EffectParams", 128, QV_EFFECT_PARAMS);

#define QV_DISPLAY_PARAMS(M)                                                                              \
  M(sizes, vec4f, 0) M(source, vec4f, 16) M(material, vec4f, 32) M(look, vec4f, 48) M(inkColor, vec4f, 64)        \
      M(paperColor, vec4f, 80)
QV_BLOCK(DisplayParams, "DisplayParams", 96, QV_DISPLAY_PARAMS);

// One entry per block declared since QV_BLOCKS_BEGIN; a new block needs its entry here too.
inline constexpr BlockInfo particle_blocks[] = {
    info<StardustParams>(), info<BrushSim>(),  info<BrushFade>(),   info<BrushView>(),
    info<BrushResolve>(),   info<RainParams>(), info<ReduceParamsRainReduce>(), info<DriftParams>(),
    info<PrepParams>(),     info<TraceStep>(), info<AnchorParams>(), info<EffectParams>(),
    info<DisplayParams>(),
};
QV_BLOCKS_END(particle, particle_blocks);

}  // namespace qv::blocks

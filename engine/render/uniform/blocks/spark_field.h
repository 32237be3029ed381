// Blocks of the spark field effect, and the bloom chain's DownParams and
// UpParams, which the light play effect writes too. Every lane is f32.
//
// `Params` here is the dustfall look's block, not the step parameter values.
#pragma once

#include "render/uniform/blocks/counted.h"

namespace qv::blocks {

QV_BLOCKS_BEGIN(spark_field);

// Shared by the looks.
#define QV_SPARK_SHARED(M) M(frame, vec4f, 0) M(tone, vec4f, 16) M(scene, vec4f, 32) M(finish, vec4f, 48)
// Four vec4f lanes without gaps. Some lane names return in LookParams at other offsets, such as
// tone, at 16 here and 64 there.
QV_BLOCK(Shared, "Shared", 64, QV_SPARK_SHARED);

// Ember look.
#define QV_SPARK_LOOK_PARAMS(M)                                                                           \
  M(frame, vec4f, 0) M(lattice, vec4f, 16) M(grid, vec4f, 32) M(point, vec4f, 48) M(tone, vec4f, 64)              \
      M(motion, vec4f, 80) M(outline, vec4f, 96) M(scene, vec4f, 112) M(bloom, vec4f, 128) M(stars, vec4f, 144)  \
          M(colorNow, vec4f, 160) M(colorOther, vec4f, 176) M(coreNow, vec4f, 192) M(coreOther, vec4f, 208)      \
              M(mode, vec4f, 224) M(warp, vec4f, 240) M(grade, vec4f, 256) M(sky, vec4f, 272)
// Eighteen vec4f lanes make 288 bytes, the same size as StardustParams of the particle blocks, so
// a mix-up of the two shows in the layout hash and not in the size.
QV_BLOCK(LookParams, "LookParams", 288, QV_SPARK_LOOK_PARAMS);

// Stardust look.
#define QV_SPARK_PARAMS_STARDUST(M)                                                                       \
  M(amount, vec4f, 0) M(subject, vec4f, 16) M(place, vec4f, 32) M(dust, vec4f, 48) M(star, vec4f, 64)             \
      M(edge, vec4f, 80) M(colS, vec4f, 96) M(colM, vec4f, 112) M(colH, vec4f, 128) M(colA, vec4f, 144)          \
          M(look, vec4f, 160) M(look2, vec4f, 176)
// Three looks have a shader struct named Params, with 192, 144 and 80 bytes. The C++ names differ
// because the types share a namespace, while the string keeps the shader's name.
QV_BLOCK(ParamsStardust, "Params", 192, QV_SPARK_PARAMS_STARDUST);

// Dustfall look.
#define QV_SPARK_PARAMS(M)                                                                                \
  M(amount, vec4f, 0) M(body, vec4f, 16) M(fall, vec4f, 32) M(fall2, vec4f, 48) M(dust, vec4f, 64)                \
      M(spark, vec4f, 80) M(base, vec4f, 96) M(starColor, vec4f, 112) M(look, vec4f, 128)
QV_BLOCK(Params, "Params", 144, QV_SPARK_PARAMS);

#define QV_SPARK_VEIL(M) M(fall, vec4f, 0) M(body, vec4f, 16)
// fall and body are also members of Params, but fall is at 0 here and at 32 there.
QV_BLOCK(Veil, "Veil", 32, QV_SPARK_VEIL);

// Phosphor look.
#define QV_SPARK_PARAMS_PHOSPHOR(M) \
  M(amount, vec4f, 0) M(lines, vec4f, 16) M(lines2, vec4f, 32) M(glow, vec4f, 48) M(ink, vec4f, 64)
// Five vec4f lanes, like Comp, so both come to 80 bytes under different shader names.
QV_BLOCK(ParamsPhosphor, "Params", 80, QV_SPARK_PARAMS_PHOSPHOR);

#define QV_SPARK_CELLS(M) M(grid, vec4f, 0) M(look, vec4f, 16)
QV_BLOCK(Cells, "Cells", 32, QV_SPARK_CELLS);

// Prism look.
#define QV_SPARK_PRISM(M)                                                                                 \
  M(amount, vec4f, 0) M(pattern, vec4f, 16) M(streak, vec4f, 32) M(streak2, vec4f, 48) M(fringe, vec4f, 64)       \
      M(glitter, vec4f, 80) M(grade, vec4f, 96) M(tintS, vec4f, 112) M(tintM, vec4f, 128) M(tintH, vec4f, 144)
QV_BLOCK(Prism, "Prism", 160, QV_SPARK_PRISM);

// Matte refinement, light and finish.
#define QV_SPARK_GUIDE(M) M(v, vec4f, 0)
QV_BLOCK(Guide, "Guide", 16, QV_SPARK_GUIDE);

#define QV_SPARK_BLUR_LEG(M) M(axis, vec4f, 0)
QV_BLOCK(BlurLeg, "BlurLeg", 16, QV_SPARK_BLUR_LEG);

#define QV_SPARK_LIGHT(M) M(at, vec4f, 0) M(rim, vec4f, 16) M(tone, vec4f, 32)
QV_BLOCK(Light, "Light", 48, QV_SPARK_LIGHT);

#define QV_SPARK_COMP(M) \
  M(hue0, vec4f, 0) M(hue1, vec4f, 16) M(hue2, vec4f, 32) M(glow, vec4f, 48) M(look, vec4f, 64)
QV_BLOCK(Comp, "Comp", 80, QV_SPARK_COMP);

// Bloom chain.
#define QV_DOWN_PARAMS(M) M(texel, vec2f, 0) M(threshold, f32, 8) M(knee, f32, 12) M(prefilter, f32, 16)
// prefilter ends at 20. The widest member is a vec2f, so the size rounds up to a multiple of 8,
// which is 24, and not to 32.
QV_BLOCK(DownParams, "DownParams", 24, QV_DOWN_PARAMS);

#define QV_UP_PARAMS(M) \
  M(texel, vec2f, 0) M(radius, f32, 8) M(gain, f32, 12) M(tint, vec3f, 16) M(lowTint, vec3f, 32)
// A vec3f takes 12 bytes but must start on a multiple of 16. tint therefore ends at 28 and lowTint
// starts at 32, with bytes 28 to 31 unused. lowTint ends at 44, which rounds up to 48.
QV_BLOCK(UpParams, "UpParams", 48, QV_UP_PARAMS);

// The three Params variants are listed separately, each under its C++ type.
inline constexpr BlockInfo spark_field_blocks[] = {
    info<Shared>(), info<LookParams>(), info<ParamsStardust>(), info<Params>(),     info<Veil>(),
    info<ParamsPhosphor>(), info<Cells>(), info<Prism>(),       info<Guide>(),      info<BlurLeg>(),
    info<Light>(),  info<Comp>(),       info<DownParams>(),     info<UpParams>(),
};
QV_BLOCKS_END(spark_field, spark_field_blocks);

}  // namespace qv::blocks

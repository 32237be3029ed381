// Blocks of the frame graph's own programs: background, mix, composite, tone
// map, look grading and finish, and the media layer.
#pragma once

#include "render/uniform/blocks/counted.h"

namespace qv::blocks {

// Records the counter before the first block. Each QV_BLOCK then advances it once: if this line
// takes 0, the 11 blocks take 1 to 11 and the closing line sees 12, and 12 - 0 - 1 = 11 must equal
// the list's length.
QV_BLOCKS_BEGIN(frame_graph);

// Passes.
#define QV_BACKGROUND_PARAMS(M) M(color, vec4f, 0)
QV_BLOCK(BackgroundParams, "BackgroundParams", 16, QV_BACKGROUND_PARAMS);

// `mode` and `appears` are u32 lanes among floats, so their values must be stored as integers.
#define QV_MIX_PARAMS(M) M(mode, u32, 0) M(opacity, f32, 4) M(appears, u32, 8) M(softness, f32, 12) M(texel, vec2f, 16)
QV_BLOCK(MixParams, "MixParams", 24, QV_MIX_PARAMS);

// The four scalars fill bytes 0 to 15, which puts `h0` on the 16-byte boundary a vec4f needs.
#define QV_COMPOSITE_PARAMS(M)                                                                      \
  M(mode, u32, 0) M(opacity, f32, 4) M(projective, f32, 8) M(gain, f32, 12) M(h0, vec4f, 16) M(h1, vec4f, 32) \
      M(h2, vec4f, 48)
QV_BLOCK(CompositeParams, "CompositeParams", 64, QV_COMPOSITE_PARAMS);

#define QV_TONE_PARAMS(M)                                                                                \
  M(fitScale, vec2f, 0) M(fitBias, vec2f, 8) M(footprint, vec2f, 16) M(exposure, f32, 24) M(lift, f32, 28) \
      M(curve, f32, 32) M(taps, f32, 36) M(contrast, f32, 40) M(saturation, f32, 44) M(transparent, f32, 48) \
          M(checker, f32, 52) M(viewSize, vec2f, 56) M(checkerOrigin, vec2f, 64)
// No member is stricter than a vec2f, so 72 is valid as a multiple of 8.
QV_BLOCK(ToneParams, "ToneParams", 72, QV_TONE_PARAMS);

// Look grading.
#define QV_LOOK_SOURCE(M) M(tone, vec4f, 0) M(hue, f32, 16)
// `hue` ends at 20, but `tone` gives the struct 16-byte alignment, which rounds the size up to 32.
QV_BLOCK(LookSource, "LookSource", 32, QV_LOOK_SOURCE);

// Look finish.
#define QV_LOOK_FINISH(M)                                                                               \
  M(size, vec2f, 0) M(pixelScale, f32, 8) M(glow, f32, 12) M(noise, f32, 16) M(noiseSize, f32, 20) M(paper, f32, 24) \
      M(glowAlpha, f32, 28) M(restoreDisplay, f32, 32)
QV_BLOCK(LookFinish, "LookFinish", 40, QV_LOOK_FINISH);

// A vec3f is 12 bytes long but aligned to 16, so `bg` cannot follow `alphaMask` at 12. It sits at
// 16 and ends at 28, leaving a hole on either side.
#define QV_HALO_PREFILTER(M) M(size, vec2f, 0) M(alphaMask, f32, 8) M(bg, vec3f, 16)
QV_BLOCK(HaloPrefilter, "HaloPrefilter", 32, QV_HALO_PREFILTER);

// `alphaMask` at 44 uses the four bytes left after the vec3f `bg`, so only 20 to 31 stay open.
#define QV_LOOK_BLUR(M)                                                                                   \
  M(size, vec2f, 0) M(sigma, f32, 8) M(horizontal, f32, 12) M(first, f32, 16) M(bg, vec3f, 32) M(alphaMask, f32, 44)
QV_BLOCK(LookBlur, "LookBlur", 48, QV_LOOK_BLUR);

// The paired blur of lookBlurFinish is LookBlurPair without outputSize.
#define QV_LOOK_BLUR_PAIR_LOOK_BLUR_FINISH(M)                                                            \
  M(size, vec2f, 0) M(wideSigma, f32, 8) M(tightSigma, f32, 12) M(horizontal, f32, 16) M(first, f32, 20) \
      M(bg, vec3f, 32) M(alphaMask, f32, 44)
// Built on the shorter list, so a member changed there moves in both blocks. `outputSize` must
// stay at or beyond 48, where that list ends.
#define QV_LOOK_BLUR_PAIR(M) QV_LOOK_BLUR_PAIR_LOOK_BLUR_FINISH(M) M(outputSize, vec2f, 48)
QV_BLOCK(LookBlurPair, "LookBlurPair", 64, QV_LOOK_BLUR_PAIR);
// Both pair blocks carry the WGSL name LookBlurPair. The C++ name adds a suffix to keep the
// catalogue names unique.
QV_BLOCK(LookBlurPairLookBlurFinish, "LookBlurPair", 48, QV_LOOK_BLUR_PAIR_LOOK_BLUR_FINISH);

// Media layer.
#define QV_MEDIA_PARAMS(M) M(place, vec4f, 0) M(spin, vec4f, 16) M(look, vec4f, 32)
QV_BLOCK(MediaParams, "MediaParams", 48, QV_MEDIA_PARAMS);

inline constexpr BlockInfo frame_graph_blocks[] = {
    info<BackgroundParams>(), info<MixParams>(),     info<CompositeParams>(), info<ToneParams>(),
    info<LookSource>(),       info<LookFinish>(),    info<HaloPrefilter>(),   info<LookBlur>(),
    info<LookBlurPair>(),     info<LookBlurPairLookBlurFinish>(),             info<MediaParams>(),
};
QV_BLOCKS_END(frame_graph, frame_graph_blocks);

}  // namespace qv::blocks

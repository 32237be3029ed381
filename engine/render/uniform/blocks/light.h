// Blocks of the light, lens and signal effects (lightPlay has its own
// header). Every lane is f32 except those of FastParams (ToUint32).
#pragma once

#include "render/uniform/blocks/counted.h"

namespace qv::blocks {

// Starts the count that must come to 21 at QV_BLOCKS_END, the number of entries in light_blocks.
QV_BLOCKS_BEGIN(light);

// prismLight. `pad` is written from its number like any other member.
#define QV_BEAM_PARAMS(M) \
  M(resolution, vec2f, 0) M(glow, f32, 8) M(strength, f32, 12) M(tint, vec3f, 16) M(pad, f32, 28)
// `tint` is a vec3f ending at 28, and `pad` takes the four bytes after it, so the 32 bytes are
// fully covered. The test pins this block's hash and size, so a change to its members has to be
// matched there.
QV_BLOCK(BeamParams, "BeamParams", 32, QV_BEAM_PARAMS);

// `vertices` holds six vec4f entries, 6 * 16 = 96 bytes, so `count` starts at 16 + 96 = 112. The
// array has a fixed length whatever `count` says. This block and GlassParams below share the WGSL
// name and the size of 144 bytes, so a size comparison cannot tell them apart.
#define QV_GLASS_PARAMS_GLASS(M)                                                                          \
  M(resolution, vec2f, 0) M(center, vec2f, 8) M(vertices, vec4f_array<6>, 16) M(count, f32, 112)                  \
      M(thickness, f32, 116) M(ior, f32, 120) M(dispersion, f32, 124) M(opacity, f32, 128) M(frost, f32, 132)    \
          M(dim, f32, 136) M(size, f32, 140)
QV_BLOCK(GlassParamsGlass, "GlassParams", 144, QV_GLASS_PARAMS_GLASS);

// vhs.
#define QV_VHS_PARAMS(M)                                                                                  \
  M(bars, vec4f, 0) M(xband, vec4f, 16) M(wrinkle, vec4f, 32) M(blur, vec4f, 48) M(resolution, vec2f, 64)         \
      M(quarter, vec2f, 72) M(refPixel, f32, 80) M(time, f32, 84) M(frameIndex, f32, 88) M(lines, f32, 92)       \
          M(jitter, f32, 96) M(wow, f32, 100) M(track, f32, 104) M(head, f32, 108) M(flag, f32, 112)             \
              M(pause, f32, 116) M(comb, f32, 120) M(roll, f32, 124) M(soft, f32, 128) M(bleed, f32, 132)        \
                  M(smear, f32, 136) M(sharp, f32, 140) M(rainbow, f32, 144) M(ghost, f32, 148)                  \
                      M(noise, f32, 152) M(cnoise, f32, 156) M(drop, f32, 160) M(snow, f32, 164)                 \
                          M(blank, f32, 168) M(flatMode, f32, 172) M(scan, f32, 176) M(curve, f32, 180)          \
                              M(vig, f32, 184) M(bloom, f32, 188) M(conv, f32, 192) M(hum, f32, 196)             \
                                  M(flick, f32, 200) M(fade, f32, 204) M(sat, f32, 208) M(hue, f32, 212)         \
                                      M(warm, f32, 216) M(bw, f32, 220) M(streak, f32, 224)                      \
                                          M(playerOsd, f32, 228) M(tapeOsd, f32, 232) M(brightness, f32, 236)    \
                                              M(contrast, f32, 240) M(gamma, f32, 244) M(emissiveGain, f32, 248) \
                                                  M(loopWow, f32, 252) M(loopWobble, f32, 256)                   \
                                                      M(loopTrack, f32, 260) M(loopCrawl, f32, 264)              \
                                                          M(loopBand, f32, 268) M(loopSnow, f32, 272)            \
                                                              M(loopHum, f32, 276)
// Four vec4f lanes and two vec2f members reach 80, and fifty f32 members follow without a break up
// to 280. The vec4f members set a 16-byte alignment, so the size is rounded up to 288 and 280 to
// 287 belong to no member. Two more scalars would fit there without changing the size.
QV_BLOCK(VhsParams, "VhsParams", 288, QV_VHS_PARAMS);

// thermal.
#define QV_THERMAL_DRIVE(M) M(levels, vec4f, 0) M(motion, vec4f, 16) M(flags, vec4f, 32)
// Three vec4f lanes in 48 bytes, with no hole.
QV_BLOCK(ThermalDrive, "ThermalDrive", 48, QV_THERMAL_DRIVE);

#define QV_THERMAL_FEEDBACK(M) M(rates, vec4f, 0)
QV_BLOCK(ThermalFeedback, "ThermalFeedback", 16, QV_THERMAL_FEEDBACK);

#define QV_THERMAL_BLUR_STEP(M) M(axis, vec4f, 0)
// One vec4f named `axis`, just like EmberBlurDir below. They remain two types because their WGSL
// struct names differ.
QV_BLOCK(ThermalBlurStep, "ThermalBlurStep", 16, QV_THERMAL_BLUR_STEP);

// All 16 palette stops are written, those past the stop count included.
#define QV_THERMAL_PARAMS(M)                                                                              \
  M(palette, vec4f_array<16>, 0) M(paper, vec4f, 256) M(size, vec4f, 272) M(field, vec4f, 288) M(ramp, vec4f, 304) \
      M(wipe, vec4f, 320) M(heat, vec4f, 336) M(flags, vec4f, 352)
// The palette comes first and takes 16 * 16 = 256 bytes, so `paper` starts at 256 and seven vec4f
// members run to 368. Another stop count in the type would move all seven.
QV_BLOCK(ThermalParams, "ThermalParams", 368, QV_THERMAL_PARAMS);

// emberVeil.
#define QV_EMBER_PARAMS(M)                                                                                \
  M(frame, vec4f, 0) M(lights0, vec4f, 16) M(lights1, vec4f, 32) M(zones, vec4f, 48) M(motion, vec4f, 64)         \
      M(scene, vec4f, 80) M(finish, vec4f, 96) M(glowColor, vec4f, 112) M(coreColor, vec4f, 128) M(hdr, vec4f, 144)
// Ten vec4f members, 160 bytes without a hole.
QV_BLOCK(EmberParams, "EmberParams", 160, QV_EMBER_PARAMS);

// The first three members sit where EmberParams has them, but `glowColor` is at 48 here and at 112
// there, and `coreColor` at 64 rather than 128. Only the first 48 bytes of the two blocks line up.
#define QV_LIGHT_PARAMS(M) \
  M(frame, vec4f, 0) M(lights0, vec4f, 16) M(lights1, vec4f, 32) M(glowColor, vec4f, 48) M(coreColor, vec4f, 64)
QV_BLOCK(LightParams, "LightParams", 80, QV_LIGHT_PARAMS);

#define QV_EMBER_BLUR_DIR(M) M(axis, vec4f, 0)
// Holds a single lane, so the block is as small as a vec4f allows: 16 bytes.
QV_BLOCK(EmberBlurDir, "EmberBlurDir", 16, QV_EMBER_BLUR_DIR);

// holo.
#define QV_HOLO_PARAMS(M)                                                                                 \
  M(output, vec4f, 0) M(source, vec4f, 16) M(core, vec4f, 32) M(tone, vec4f, 48) M(row, vec4f, 64)                \
      M(style, vec4f, 80) M(dust, vec4f, 96) M(spatial, vec4f, 112) M(motion, vec4f, 128) M(sweep, vec4f, 144)   \
          M(finish, vec4f, 160) M(focus, vec4f, 176) M(pan, vec4f, 192) M(palShadow, vec4f, 208)                 \
              M(palMid, vec4f, 224) M(palHigh, vec4f, 240) M(haze, vec4f, 256) M(alpha, vec4f, 272)              \
                  M(hdr, vec4f, 288)
// Nineteen vec4f members, the last at 288, so 288 + 16 = 304 bytes. With no scalars between them,
// each offset is the member's index times 16: `focus` is the twelfth, index 11, at 176.
QV_BLOCK(HoloParams, "HoloParams", 304, QV_HOLO_PARAMS);

// `reserved` is a declared member. Without it the struct would be 8 bytes long instead of 16.
#define QV_DOWNSAMPLE_PARAMS(M) M(texel, vec2f, 0) M(reserved, vec2f, 8)
QV_BLOCK(DownsampleParams, "DownsampleParams", 16, QV_DOWNSAMPLE_PARAMS);

// filmPrism.
#define QV_FILM_PRISM_PARAMS(M)                                                                           \
  M(resolution, vec2f, 0) M(prismLength, f32, 8) M(prismAngle, f32, 12) M(prismSamples, f32, 16)                  \
      M(prismIntensity, f32, 20) M(aberration, f32, 24) M(halation, f32, 28) M(halationBlur, f32, 32)            \
          M(lightLeakOpacity, f32, 36) M(lightLeakStyle, f32, 40) M(lightLeakScale, f32, 44)                     \
              M(animateLeaks, f32, 48) M(filmContrast, f32, 52) M(filmFade, f32, 56) M(shadowTint, f32, 60)      \
                  M(highlightTint, f32, 64) M(grain, f32, 68) M(maskMode, f32, 72) M(maskThreshold, f32, 76)     \
                      M(maskInvert, f32, 80) M(brightness, f32, 84) M(contrast, f32, 88) M(gamma, f32, 92)       \
                          M(leakFlutterAngle, f32, 96) M(leakDriftAngle, f32, 100) M(leakOrbit1x, f32, 104)      \
                              M(leakOrbit1y, f32, 108) M(leakOrbit2x, f32, 112) M(leakOrbit2y, f32, 116)         \
                                  M(grainPhase, f32, 120) M(emissiveGain, f32, 124) M(needsEdge, f32, 128)       \
                                      M(pixelScale, f32, 132)
// One vec2f and 32 scalars, 8 + 32 * 4 = 136 bytes. The strictest alignment is 8, so 136 is valid
// although it is not a multiple of 16. A vec4f added to this block would raise the alignment and
// force the size up to a multiple of 16.
QV_BLOCK(FilmPrismParams, "FilmPrismParams", 136, QV_FILM_PRISM_PARAMS);

// glassDispersion.
#define QV_GLASS_PARAMS(M)                                                                                \
  M(bg, vec4f, 0) M(resolution, vec2f, 16) M(brightness, f32, 24) M(contrast, f32, 28) M(gamma, f32, 32)          \
      M(blockScale, f32, 36) M(density, f32, 40) M(maskThreshold, f32, 44) M(streak, f32, 48) M(scatter, f32, 52) \
          M(refraction, f32, 56) M(glossiness, f32, 60) M(rainbowSheen, f32, 64) M(sparkleSeed, f32, 68)         \
              M(sizeVar, f32, 72) M(directionSign, f32, 76) M(subjectStyle, f32, 80) M(baseBrightness, f32, 84)  \
                  M(subjectBoxSize, f32, 88) M(dotBrightness, f32, 92) M(hiGlass, f32, 96) M(midGlass, f32, 100) \
                      M(loGlass, f32, 104) M(emissiveGain, f32, 108) M(blockScroll, f32, 112)                    \
                          M(needsEdge, f32, 116) M(pixelScale, f32, 120) M(voxelScroll, f32, 124)                \
                              M(sliceScroll, f32, 128) M(sparkleHueScroll, f32, 132) M(shards, f32, 136)
// `shards` ends at 140 and the vec4f `bg` rounds the size up to 144, so the last four bytes are a
// hole. GlassParamsGlass has its member `size` at that place, which is why only this one of the
// two appears among the stated gaps.
QV_BLOCK(GlassParams, "GlassParams", 144, QV_GLASS_PARAMS);

// crystal.
#define QV_CRYSTAL_PARAMS(M)                                                                              \
  M(fg, vec4f, 0) M(resolution, vec2f, 16) M(brightness, f32, 24) M(contrast, f32, 28) M(gamma, f32, 32)          \
      M(cellSize, f32, 36) M(shardDensity, f32, 40) M(shardLength, f32, 44) M(glossiness, f32, 48) M(glow, f32, 52) \
          M(dispersion, f32, 56) M(rainbowSheen, f32, 60) M(shimmerSpeed, f32, 64) M(bgPattern, f32, 68)         \
              M(invert, f32, 72) M(colorRichness, f32, 76) M(baseBrightness, f32, 80) M(boxSize, f32, 84)        \
                  M(dotBrightness, f32, 88) M(sizeVar, f32, 92) M(paperAlpha, f32, 96) M(emissiveGain, f32, 100) \
                      M(loopPhase, f32, 104) M(needsEdge, f32, 108) M(boxCycles, f32, 112) M(dotCycles, f32, 116) \
                          M(sparkleHueCycles, f32, 120) M(sparkleClock, f32, 124) M(pixelScale, f32, 128)        \
                              M(loops, f32, 132)
// The last scalar, `loops`, ends at 136, leaving 136 to 143 open under the 16-byte alignment set
// by `fg`. `loops` is one f32 here but a vec4f in CrtParams and GlitchParams, so the shared name
// does not mean a shared shape.
QV_BLOCK(CrystalParams, "CrystalParams", 144, QV_CRYSTAL_PARAMS);

// crtScreen.
#define QV_CRT_PARAMS(M)                                                                                  \
  M(resolution, vec2f, 0) M(pixelScale, f32, 8) M(curvature, f32, 12) M(zoom, f32, 16) M(aberration, f32, 20)     \
      M(edgeBlur, f32, 24) M(gridSize, f32, 28) M(gridStrength, f32, 32) M(subpixel, f32, 36)                    \
          M(reflection, f32, 40) M(tint, f32, 44) M(lift, f32, 48) M(vignette, f32, 52) M(bloom, f32, 56)        \
              M(streaks, f32, 60) M(windowStyle, f32, 64) M(windowSize, f32, 68) M(grime, f32, 72)               \
                  M(tintColor, vec4f, 80) M(brightness, f32, 96) M(contrast, f32, 100) M(gamma, f32, 104)        \
                      M(emissiveGain, f32, 108) M(drift, f32, 112) M(bandY, f32, 116) M(sheenX, f32, 120)        \
                          M(sheenY, f32, 124) M(flickDip, f32, 128) M(needsEdge, f32, 132) M(loops, vec4f, 144)
// Two vec4f members sit among the scalars, and each leaves a hole before it: `grime` ends at 76
// and `tintColor` starts at 80, then `needsEdge` ends at 136 and `loops` starts at 144. A scalar
// put into either hole would move nothing else.
QV_BLOCK(CrtParams, "CrtParams", 160, QV_CRT_PARAMS);

// glitch.
#define QV_GLITCH_PARAMS(M)                                                                               \
  M(fg, vec4f, 0) M(bg, vec4f, 16) M(resolution, vec2f, 32) M(brightness, f32, 40) M(contrast, f32, 44)           \
      M(gamma, f32, 48) M(colorMode, f32, 52) M(density, f32, 56) M(edgeBias, f32, 60) M(stripHeight, f32, 64)   \
          M(maxShift, f32, 68) M(dragLength, f32, 72) M(colorBoost, f32, 76) M(grain, f32, 80) M(seed, f32, 84)  \
              M(maskThreshold, f32, 88) M(maskPad, f32, 92) M(overflow, f32, 96) M(maskMode, f32, 100)           \
                  M(maskInvert, f32, 104) M(emissiveGain, f32, 108) M(glitchGain, f32, 112)                      \
                      M(needsEdge, f32, 116) M(pixelScale, f32, 120) M(loops, vec4f, 128)
// `pixelScale` ends at 124 and `loops` needs a multiple of 16, so 124 to 127 stay open. There is
// room for exactly one more f32 before `loops` would have to move.
QV_BLOCK(GlitchParams, "GlitchParams", 144, QV_GLITCH_PARAMS);

// glitchGrid.
#define QV_GLITCH_GRID_PARAMS(M)                                                                          \
  M(resolution, vec2f, 0) M(clock, vec2f, 8) M(grid0, vec4f, 16) M(grid1, vec4f, 32) M(grid2, vec4f, 48)          \
      M(mask0, vec4f, 64) M(tone, vec4f, 80) M(fg, vec4f, 96) M(bg, vec4f, 112) M(motion, vec4f, 128)
// `clock` fills the second half of the first 16 bytes, so the eight vec4f members start aligned
// and run to 144 with no hole.
QV_BLOCK(GlitchGridParams, "GlitchGridParams", 144, QV_GLITCH_GRID_PARAMS);

// ribbonScan.
#define QV_RIBBON_PARAMS(M)                                                                               \
  M(bg, vec4f, 0) M(resolution, vec2f, 16) M(pixelScale, f32, 24) M(brightness, f32, 28) M(contrast, f32, 32)     \
      M(gamma, f32, 36) M(transparent, f32, 40) M(colWidth, f32, 44) M(shading, f32, 48) M(shiftAmount, f32, 52) \
          M(shiftMode, f32, 56) M(shiftFreq, f32, 60) M(capsuleDensity, f32, 64) M(capsuleWidth, f32, 68)        \
              M(capsuleHeight, f32, 72) M(colorTheme, f32, 76) M(colorThreshold, f32, 80) M(animated, f32, 84)   \
                  M(animateSpeed, f32, 88) M(maskMode, f32, 92) M(maskThreshold, f32, 96) M(maskInvert, f32, 100) \
                      M(emissiveGain, f32, 104) M(waveAngle, f32, 108) M(noiseAngleA, f32, 112)                  \
                          M(noiseAngleB, f32, 116) M(noiseAngleC, f32, 120) M(randomTickTerm, f32, 124)          \
                              M(beadOffset, f32, 128) M(needsEdge, f32, 132)
// After `bg` and `resolution`, scalars run from 24 to 136, and the alignment of `bg` rounds the
// size up to 144. Bytes 136 to 143 are the hole stated in the test.
QV_BLOCK(RibbonParams, "RibbonParams", 144, QV_RIBBON_PARAMS);

// pixelSort.
#define QV_SORT_PARAMS(M)                                                                                 \
  M(resolution, vec2f, 0) M(direction, vec2f, 8) M(perpendicular, vec2f, 16) M(lineOrigin, vec2f, 24)             \
      M(lineGrid, vec2f, 32) M(batch, vec2f, 40) M(mode, f32, 48) M(reverse, f32, 52) M(brightness, f32, 56)     \
          M(contrast, f32, 60) M(gamma, f32, 64) M(threshold, f32, 68) M(streak, f32, 72) M(intensity, f32, 76)  \
              M(randomness, f32, 80) M(seedOffset, f32, 84) M(lineCount, f32, 88) M(lineLength, f32, 92)         \
                  M(pageSpan, f32, 96) M(emissiveGain, f32, 100) M(streakGain, f32, 104) M(needsEdge, f32, 108)  \
                      M(pixelScale, f32, 112) M(flowAmount, f32, 116) M(flowPhase, f32, 120)                     \
                          M(flowLenCycles, f32, 124) M(flowFlickTicks, f32, 128) M(rasterResolution, vec2f, 136)
// Six vec2f members fill the first 48 bytes and scalars run on to 132. `rasterResolution` is a
// vec2f again, so it skips to 136 and leaves 132 to 135 open inside the block rather than at its
// end. It ends at 144, which is exactly the size.
QV_BLOCK(SortParams, "SortParams", 144, QV_SORT_PARAMS);

// Eight u32 lanes, 32 bytes, with the three pads as declared members so that no byte is unclaimed.
// Values must be stored as integers: the float 1.0 written into `lineStart` would be read as
// 1065353216.
#define QV_FAST_PARAMS(M)                                                                                 \
  M(tag, u32, 0) M(zero, u32, 4) M(lineStart, u32, 8) M(lineEnd, u32, 12) M(segmentBase, u32, 16) M(_pad0, u32, 20) \
      M(_pad1, u32, 24) M(_pad2, u32, 28)
QV_BLOCK(FastParams, "FastParams", 32, QV_FAST_PARAMS);

// Entries follow the order of the definitions above and take indices 104 to 124 in all_blocks().
// Both GlassParamsGlass and GlassParams need their own entry despite the shared WGSL name.
inline constexpr BlockInfo light_blocks[] = {
    info<BeamParams>(),      info<GlassParamsGlass>(), info<VhsParams>(),       info<ThermalDrive>(),
    info<ThermalFeedback>(), info<ThermalBlurStep>(),  info<ThermalParams>(),   info<EmberParams>(),
    info<LightParams>(),     info<EmberBlurDir>(),     info<HoloParams>(),      info<DownsampleParams>(),
    info<FilmPrismParams>(), info<GlassParams>(),      info<CrystalParams>(),   info<CrtParams>(),
    info<GlitchParams>(),    info<GlitchGridParams>(), info<RibbonParams>(),    info<SortParams>(),
    info<FastParams>(),
};
// With 21 blocks defined, the counter is 22 past its starting value here, and 22 - 1 matches the
// list. Leaving out `info<FastParams>()` would give 21 against 20 and fail the build.
QV_BLOCKS_END(light, light_blocks);

}  // namespace qv::blocks

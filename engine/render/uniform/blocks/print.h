// Blocks of the print, dither and line-art effects.
#pragma once

#include "render/uniform/blocks/counted.h"

namespace qv::blocks {

QV_BLOCKS_BEGIN(print);

// Dither.
#define QV_DITHER_PARAMS(M)                                                                              \
  M(fg, vec4f, 0) M(bg, vec4f, 16) M(resolution, vec2f, 32) M(cell, vec2f, 40) M(dither, vec4f, 48)            \
      M(look, vec4f, 64) M(tone, vec4f, 80) M(hdr, vec4f, 96) M(diffusion, vec4f, 112)
// The two vec2f members share the 16 bytes from 32 to 47, so dither lands on 48 without a gap.
QV_BLOCK(DitherParams, "DitherParams", 128, QV_DITHER_PARAMS);

#define QV_DITHER_EXT(M) M(mode, vec4f, 0) M(read, vec4f, 16) M(walk, vec4f, 32)
// Three vec4f lanes, as in DitherMotionParams of the shared blocks. The sizes are both 48, so the
// size check cannot tell them apart and the layout hash has to.
QV_BLOCK(DitherExt, "DitherExt", 48, QV_DITHER_EXT);

// Halftone.
#define QV_HALFTONE_PARAMS(M)                                                                               \
  M(fg, vec4f, 0) M(bg, vec4f, 16) M(resolution, vec2f, 32) M(offset, vec2f, 40) M(scatter, vec2f, 48)            \
      M(wind, vec2f, 56) M(wobble, vec2f, 64) M(spacing, f32, 72) M(angle, f32, 76) M(dotScale, f32, 80)          \
          M(sizeVariation, f32, 84) M(sizeMode, f32, 88) M(invert, f32, 92) M(brightness, f32, 96)               \
              M(contrast, f32, 100) M(gamma, f32, 104) M(colorMode, f32, 108) M(dotLight, f32, 112)             \
                  M(edgeGlow, f32, 116) M(emissiveGain, f32, 120) M(inkGlow, f32, 124) M(time, f32, 128)        \
                      M(needsEdge, f32, 132) M(gain, vec4f, 144)
// Modes and switches such as sizeMode, invert and needsEdge are f32 lanes, as WGSL allows no bool
// in a uniform buffer. needsEdge ends at 136 and gain needs a multiple of 16, so it starts at 144
// and bytes 136 to 143 stay unused.
QV_BLOCK(HalftoneParams, "HalftoneParams", 160, QV_HALFTONE_PARAMS);

// Pattern: the cells and resolve programs' struct ends before `loops`.
#define QV_PATTERN_PARAMS_PATTERN_CELLS(M)                                                               \
  M(fg, vec4f, 0) M(bg, vec4f, 16) M(resolution, vec2f, 32) M(offset, vec2f, 40) M(cellSize, f32, 48)            \
      M(variety, f32, 52) M(seed, f32, 56) M(invert, f32, 60) M(brightness, f32, 64) M(contrast, f32, 68)        \
          M(gamma, f32, 72) M(colorMode, f32, 76) M(edgeGlow, f32, 80) M(emissiveGain, f32, 84) M(time, f32, 88) \
              M(forward, f32, 92) M(needsEdge, f32, 96) M(boilAmount, f32, 100) M(boilTicks, f32, 104)
// The full table is the cells table plus one row, so the shared members have the same offsets in
// both structs. boilTicks ends at 108, and loops goes to the next multiple of 16, which is 112. A
// member added to the cells table past byte 112 would collide with loops.
#define QV_PATTERN_PARAMS(M) QV_PATTERN_PARAMS_PATTERN_CELLS(M) M(loops, vec4f, 112)
QV_BLOCK(PatternParams, "PatternParams", 128, QV_PATTERN_PARAMS);
// Same shader type name as the block above but another size: the last member ends at 108, which
// rounds up to 112. A program's slot accepts the variant of its own layout, so the 128-byte block
// is refused by a 112-byte slot. QV_MEMBERS_OF with the cells table can build this one from a full
// PatternParams, because each of its members exists there under the same name.
QV_BLOCK(PatternParamsPatternCells, "PatternParams", 112, QV_PATTERN_PARAMS_PATTERN_CELLS);

// Pixel dither.
#define QV_PIXEL_DITHER_PARAMS(M)                                                                         \
  M(fg, vec4f, 0) M(bg, vec4f, 16) M(resolution, vec2f, 32) M(counts, vec2f, 40) M(thresholds, vec4f, 48)         \
      M(look, vec4f, 64) M(hdr, vec4f, 80) M(atlas, vec4f, 96) M(boil, vec4f, 112)
// Also 128 bytes, with fg, bg and resolution at the same offsets as in DitherParams. From byte 40
// on the meaning differs, so the two are not interchangeable.
QV_BLOCK(PixelDitherParams, "PixelDitherParams", 128, QV_PIXEL_DITHER_PARAMS);

#define QV_REDUCE_PARAMS_PIXEL_DITHER_CELLS(M) \
  M(resolution, vec2f, 0) M(counts, vec2f, 8) M(block, vec4f, 16) M(tone, vec4f, 32)
// The second struct the shaders call ReduceParams; the rain one holds a single vec4f in 16 bytes.
// The pair of vec2f members fills the first 16 bytes here, and two vec4f lanes bring it to 48.
QV_BLOCK(ReduceParamsPixelDitherCells, "ReduceParams", 48, QV_REDUCE_PARAMS_PIXEL_DITHER_CELLS);

// Riso.
#define QV_RISO_PARAMS(M)                                                                                 \
  M(ink1, vec4f, 0) M(ink2, vec4f, 16) M(paper, vec4f, 32) M(resolution, vec2f, 48) M(finish, vec2f, 56)         \
      M(grid1, vec4f, 64) M(grid2, vec4f, 80) M(riso0, vec4f, 96) M(riso1, vec4f, 112) M(riso2, vec4f, 128)      \
          M(tone, vec4f, 144) M(hdr, vec4f, 160) M(print0, vec4f, 176) M(mask0, vec4f, 192) M(back, vec4f, 208) \
              M(rotation, vec4f, 224)
// Fourteen vec4f lanes and one pair of vec2f members make fifteen rows of 16 bytes, or 240.
// Splitting the pair at 48 and 56 would open a gap and shift the lanes after it.
QV_BLOCK(RisoParams, "RisoParams", 240, QV_RISO_PARAMS);

#define QV_RISO_CELLS_PARAMS(M)                                                                       \
  M(resolution, vec2f, 0) M(counts, vec2f, 8) M(grid, vec4f, 16) M(plate, vec4f, 32) M(mode, vec4f, 48)        \
      M(tone, vec4f, 64) M(rotation, vec2f, 80)
// rotation is a vec2f here but a vec4f in RisoParams, so it cannot be copied across by plain
// assignment of the member. It ends at 88, and the vec4f alignment rounds the struct up to 96.
QV_BLOCK(RisoCellsParams, "RisoCellsParams", 96, QV_RISO_CELLS_PARAMS);

// Riso glow.
#define QV_RISO_GLOW_PARAMS(M)                                                                          \
  M(inkA, vec4f, 0) M(inkB, vec4f, 16) M(bg, vec4f, 32) M(resolution, vec2f, 48) M(counts, vec2f, 56)          \
      M(riso0, vec4f, 64) M(riso1, vec4f, 80) M(riso2, vec4f, 96) M(tone, vec4f, 112) M(hdr, vec4f, 128)       \
          M(wander, vec4f, 144) M(printP, vec4f, 160)
// Several names match RisoParams but sit elsewhere: riso0 is at 64 here and at 96 there. Copy
// between the two by member, not by bytes.
QV_BLOCK(RisoGlowParams, "RisoGlowParams", 176, QV_RISO_GLOW_PARAMS);

// Paper print: both programs' block; the scale-1 program leaves `canvasBlock`
// unread.
#define QV_PAPER_PRINT_PARAMS(M)                                                                              \
  M(paperCol, vec4f, 0) M(midCol, vec4f, 16) M(shadowCol, vec4f, 32) M(accentCol, vec4f, 48)                         \
      M(resolution, vec2f, 64) M(tone, vec2f, 72) M(tone2, vec2f, 80) M(block, vec2f, 88) M(zones0, vec2f, 96)       \
          M(zones1, vec2f, 104) M(scan, vec2f, 112) M(vline, vec2f, 120) M(finish0, vec2f, 128)                      \
              M(finish1, vec2f, 136) M(finish2, vec2f, 144) M(flags, vec2f, 152) M(pixelScale, f32, 160)             \
                  M(canvasBlock, f32, 164) M(press, vec4f, 176) M(pressPhase, vec2f, 192) M(landingSteps, f32, 200)
// Twelve vec2f members run without a gap from 64 to 160. The two scalars then end at 168, so press
// waits until 176 and bytes 168 to 175 are unused. landingSteps ends at 204, which rounds up to
// 208.
QV_BLOCK(PaperPrintParams, "PaperPrintParams", 208, QV_PAPER_PRINT_PARAMS);

// Crosshatch: both programs' block; the raster programs leave `src` unread.
#define QV_CROSSHATCH_PARAMS(M)                                                                          \
  M(fg, vec4f, 0) M(bg, vec4f, 16) M(tone, vec4f, 32) M(hatch, vec4f, 48) M(style, vec4f, 64)                    \
      M(resolution, vec2f, 80) M(pixelScale, f32, 88) M(emissiveGain, f32, 92) M(inkGlow, f32, 96)              \
          M(lineOffset, f32, 100) M(redraw, vec4f, 112) M(src, vec4f, 128) M(loops, vec4f, 144)
// lineOffset ends at 104 and redraw starts at 112. Two more f32 members would fit in that gap
// without moving the lanes behind it.
QV_BLOCK(CrosshatchParams, "CrosshatchParams", 160, QV_CROSSHATCH_PARAMS);

// Threshold.
#define QV_THRESHOLD_PARAMS(M)                                                                           \
  M(fg, vec4f, 0) M(bg, vec4f, 16) M(resolution, vec2f, 32) M(pixelScale, f32, 40) M(brightness, f32, 44)        \
      M(contrast, f32, 48) M(gamma, f32, 52) M(threshold, f32, 56) M(levels, f32, 60) M(dither, f32, 64)        \
          M(invert, f32, 68) M(colorMode, f32, 72) M(drift, f32, 76) M(waveTravel, f32, 80) M(sourceInk, f32, 84) \
              M(emissiveGain, f32, 88) M(needsEdge, f32, 92)
// Fourteen scalars from 40 to 96 fill the struct to its last byte. One more f32 would end at 100
// and raise the size to 112.
QV_BLOCK(ThresholdParams, "ThresholdParams", 96, QV_THRESHOLD_PARAMS);

// Tone geometry; the scale-1 programs leave `source` unread.
#define QV_TONE_GEOMETRY_PARAMS(M)                                                                                \
  M(ink, vec4f, 0) M(bg, vec4f, 16) M(resolution, vec2f, 32) M(tone, vec2f, 40) M(tone2, vec2f, 48)               \
      M(grid, vec2f, 56) M(modes, vec2f, 64) M(bands0, vec2f, 72) M(bands1, vec2f, 80) M(density0, vec2f, 88)     \
          M(density1, vec2f, 96) M(line0, vec2f, 104) M(line1, vec2f, 112) M(ring, vec2f, 120) M(bar, vec2f, 128) \
              M(motion0, vec2f, 136) M(motion1, vec2f, 144) M(motion2, vec2f, 152) M(motion3, vec2f, 160)         \
                  M(flags0, vec2f, 168) M(flags1, vec2f, 176) M(source, vec2f, 184)
// Twenty vec2f members take bytes 32 to 191 with no gap. They are packed 8 bytes apart, so two
// neighbours such as tone2 and grid share one 16-byte row.
QV_BLOCK(ToneGeometryParams, "ToneGeometryParams", 192, QV_TONE_GEOMETRY_PARAMS);

// Contour.
#define QV_CONTOUR_PARAMS(M)                                                                              \
  M(fg, vec4f, 0) M(bg, vec4f, 16) M(tide, vec4f, 32) M(resolution, vec2f, 48) M(levels, f32, 56)                 \
      M(lineWidth, f32, 60) M(lineSmoothing, f32, 64) M(filled, f32, 68) M(invert, f32, 72) M(brightness, f32, 76) \
          M(contrast, f32, 80) M(gamma, f32, 84) M(colorMode, f32, 88) M(emissiveGain, f32, 92)                   \
              M(needsEdge, f32, 96) M(pixelScale, f32, 100)
// pixelScale ends at 104, and the vec4f alignment rounds the size up to 112, leaving 8 bytes at
// the tail.
QV_BLOCK(ContourParams, "ContourParams", 112, QV_CONTOUR_PARAMS);

// Edge.
#define QV_EDGE_PARAMS(M)                                                                                 \
  M(fg, vec4f, 0) M(bg, vec4f, 16) M(crawl, vec4f, 32) M(resolution, vec2f, 48) M(threshold, f32, 56)             \
      M(lineWidth, f32, 60) M(invert, f32, 64) M(brightness, f32, 68) M(contrast, f32, 72) M(gamma, f32, 76)     \
          M(emissiveGain, f32, 80) M(needsEdge, f32, 84) M(pixelScale, f32, 88) M(loops, vec4f, 96)
// The scalars end at 92, so one 4-byte gap precedes loops at 96. The total equals that of
// ContourParams and WaveParams, and the hash is what keeps these three apart.
QV_BLOCK(EdgeParams, "EdgeParams", 112, QV_EDGE_PARAMS);

// Wave.
#define QV_WAVE_PARAMS(M)                                                                                 \
  M(fg, vec4f, 0) M(bg, vec4f, 16) M(resolution, vec2f, 32) M(pixelScale, f32, 40) M(lineCount, f32, 44)          \
      M(amplitude, f32, 48) M(frequency, f32, 52) M(lineWidth, f32, 56) M(brightness, f32, 60) M(contrast, f32, 64) \
          M(gamma, f32, 68) M(colorMode, f32, 72) M(travel, f32, 76) M(emissiveGain, f32, 80) M(inkGlow, f32, 84)  \
              M(needsEdge, f32, 88) M(rowReach, f32, 92) M(warpSteps, f32, 96)
// warpSteps ends at 100, so 12 tail bytes pad the struct to 112.
QV_BLOCK(WaveParams, "WaveParams", 112, QV_WAVE_PARAMS);

// Both PatternParams variants have an entry: blocks are listed by C++ type, not by the shader name
// they share.
inline constexpr BlockInfo print_blocks[] = {
    info<DitherParams>(),
    info<DitherExt>(),
    info<HalftoneParams>(),
    info<PatternParams>(),
    info<PatternParamsPatternCells>(),
    info<PixelDitherParams>(),
    info<ReduceParamsPixelDitherCells>(),
    info<RisoParams>(),
    info<RisoCellsParams>(),
    info<RisoGlowParams>(),
    info<PaperPrintParams>(),
    info<CrosshatchParams>(),
    info<ThresholdParams>(),
    info<ToneGeometryParams>(),
    info<ContourParams>(),
    info<EdgeParams>(),
    info<WaveParams>(),
};
QV_BLOCKS_END(print, print_blocks);

}  // namespace qv::blocks

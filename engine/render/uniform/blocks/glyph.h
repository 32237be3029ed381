// Blocks of the glyph and text effects. Every lane is f32.
#pragma once

#include "render/uniform/blocks/counted.h"

namespace qv::blocks {

// Opens the count that QV_BLOCKS_END closes against the 27 entries of glyph_blocks, so a block
// defined in between but not listed stops the build.
QV_BLOCKS_BEGIN(glyph);

// ascii.
#define QV_REDUCE_PARAMS(M) M(counts, vec2f, 0) M(taps, f32, 8) M(reserved, f32, 12) M(raster, vec2f, 16)
// `reserved` is a named member, so bytes 12 to 15 count as covered and need no entry among the
// test's stated gaps.
QV_BLOCK(ReduceParams, "ReduceParams", 24, QV_REDUCE_PARAMS);

#define QV_SMOOTH_PARAMS(M) M(values, vec4f, 0)
QV_BLOCK(SmoothParams, "SmoothParams", 16, QV_SMOOTH_PARAMS);

#define QV_SPILL_PARAMS(M) M(direction, vec4f, 0) M(counts, vec4f, 16)
// Two vec4f members fill the 32 bytes exactly. Blocks made up of vec4f alone cannot have holes as
// long as their offsets step by 16.
QV_BLOCK(SpillParams, "SpillParams", 32, QV_SPILL_PARAMS);

// asciiGhost.
#define QV_AG_PARAMS(M)                                                                                   \
  M(size, vec4f, 0) M(cell, vec4f, 16) M(tone, vec4f, 32) M(color, vec4f, 48) M(layers, vec4f, 64)                \
      M(drift, vec4f, 80) M(bg, vec4f, 96) M(floorInk, vec4f, 112) M(hdr, vec4f, 128) M(atlas, vec4f, 144)
// Ten vec4f members, the last at 144, give 144 + 16 = 160 bytes. A member added at the end has to
// raise the size argument by 16 too.
QV_BLOCK(AgParams, "AgParams", 160, QV_AG_PARAMS);

#define QV_BLUR_PARAMS(M) M(plan, vec4f, 0) M(display, f32, 16)
// `display` ends at 20 and the size is rounded up to 32, leaving 20 to 31 unclaimed.
// BlurParamsBlur further down has the same WGSL struct name and the same size but different
// members, so the two cannot stand in for each other.
QV_BLOCK(BlurParams, "BlurParams", 32, QV_BLUR_PARAMS);

// matrix.
#define QV_MATRIX_PARAMS(M)                                                                               \
  M(resolution, vec2f, 0) M(cell, vec2f, 8) M(tone, vec4f, 16) M(rain, vec4f, 32) M(look, vec4f, 48)              \
      M(atlas, vec4f, 64) M(hdr, vec4f, 80) M(flags, vec4f, 96) M(rainClock, vec4f, 112) M(accent, vec4f, 128)   \
          M(bg, vec4f, 144)
// The two vec2f members share the first 16 bytes, which lets `tone` start aligned at 16; nine
// vec4f members then run to 160.
QV_BLOCK(MatrixParams, "MatrixParams", 160, QV_MATRIX_PARAMS);

// glyphMatrix and symbolMatrix.
#define QV_MARKS_PARAMS(M)                                                                                \
  M(resolution, vec2f, 0) M(cell, vec2f, 8) M(tone, vec4f, 16) M(grid, vec4f, 32) M(thresholds, vec4f, 48)        \
      M(motion, vec4f, 64) M(animation, vec4f, 80) M(flags, vec4f, 96) M(hdr, vec4f, 112) M(atlas, vec4f, 128)   \
          M(fg, vec4f, 144) M(bg, vec4f, 160)
// Opens like MatrixParams up to `tone`, but the offsets part ways after that: 32 is `grid` here
// and `rain` there. Ten vec4f members after the first 16 bytes make 176.
QV_BLOCK(MarksParams, "MarksParams", 176, QV_MARKS_PARAMS);

// retroMatrix.
#define QV_RETRO_PARAMS(M)                                                                                \
  M(resolution, vec2f, 0) M(cell, vec2f, 8) M(tone, vec4f, 16) M(thresholds, vec4f, 32) M(marks, vec4f, 48)       \
      M(motion, vec4f, 64) M(flags, vec4f, 80) M(hdr, vec4f, 96) M(extra, vec4f, 112) M(fg, vec4f, 128)          \
          M(bg, vec4f, 144)
// Has the size of MatrixParams but not its members, and `thresholds` sits at 32 where MarksParams
// has it at 48. Code that fills one of these blocks cannot be reused for another by offset.
QV_BLOCK(RetroParams, "RetroParams", 160, QV_RETRO_PARAMS);

// gridGlyph: both programs' block; the scale-1 program leaves `canvasCell` unread.
#define QV_GRID_GLYPH_PARAMS(M)                                                                           \
  M(size, vec4f, 0) M(tone, vec4f, 16) M(glyph0, vec4f, 32) M(glyph1, vec4f, 48) M(mask0, vec4f, 64)              \
      M(anim, vec4f, 80) M(palette0, vec4f, 96) M(palette1, vec4f, 112) M(palette2, vec4f, 128)                  \
          M(palette3, vec4f, 144) M(palette4, vec4f, 160) M(fg, vec4f, 176) M(bg, vec4f, 192)                    \
              M(signal0, vec4f, 208) M(profile, vec4f, 224) M(canvasCell, f32, 240) M(loops, vec4f, 256)
// `canvasCell` is a lone f32 ending at 244, and `loops` has to wait for the next 16-byte boundary
// at 256. Bytes 244 to 255 are the block's only hole, and a scalar added there would not move
// `loops`.
QV_BLOCK(GridGlyphParams, "GridGlyphParams", 272, QV_GRID_GLYPH_PARAMS);

// inscribe.
#define QV_INSCRIBE_PARAMS(M)                                                                             \
  M(size, vec4f, 0) M(tone, vec4f, 16) M(ink, vec4f, 32) M(mask, vec4f, 48) M(fg, vec4f, 64) M(shimmer, vec4f, 80) \
      M(bgTint, vec4f, 96) M(atlas, vec4f, 112) M(hdr, vec4f, 128) M(profile, vec4f, 144)
// The same 160 bytes as AgParams, with different members; only the names and the hash tell such
// blocks apart, not the size.
QV_BLOCK(InscribeParams, "InscribeParams", 160, QV_INSCRIBE_PARAMS);

// pixelCode.
#define QV_ANALYSIS_PARAMS(M) M(size, vec4f, 0) M(mask, vec4f, 16) M(tone, vec4f, 32) M(band, vec4f, 48)
QV_BLOCK(AnalysisParams, "AnalysisParams", 64, QV_ANALYSIS_PARAMS);

#define QV_PIXEL_CODE_PARAMS(M)                                                                           \
  M(size, vec4f, 0) M(grid, vec4f, 16) M(style, vec4f, 32) M(blocks, vec4f, 48) M(fg, vec4f, 64)                  \
      M(bgInner, vec4f, 80) M(bgOuter, vec4f, 96) M(divider, vec4f, 112) M(accentA, vec4f, 128)                  \
          M(accentB, vec4f, 144) M(accentC, vec4f, 160) M(glow, vec4f, 176) M(plate, vec4f, 192)                 \
              M(atlas, vec4f, 208) M(hdr, vec4f, 224)
// Fifteen vec4f members from 0 to 224, so 240 bytes with no hole.
QV_BLOCK(PixelCodeParams, "PixelCodeParams", 240, QV_PIXEL_CODE_PARAMS);

// numberField.
#define QV_NF_PARAMS(M)                                                                                   \
  M(size, vec4f, 0) M(grid, vec4f, 16) M(sizes, vec4f, 32) M(tone, vec4f, 48) M(lines, vec4f, 64)                 \
      M(flow, vec4f, 80) M(masks, vec4f, 96) M(drift, vec4f, 112) M(ink, vec4f, 128) M(bg, vec4f, 144)           \
          M(hdr, vec4f, 160) M(atlas, vec4f, 176) M(curves, vec4f, 192)
// Thirteen vec4f members, ending at 192 + 16 = 208.
QV_BLOCK(NfParams, "NfParams", 208, QV_NF_PARAMS);

#define QV_NF_VIEW(M) M(toCanvas, vec2f, 0) M(toOutput, vec2f, 8)
// Two vec2f members fill the 16 bytes. The struct's own alignment is only 8.
QV_BLOCK(NfView, "NfView", 16, QV_NF_VIEW);

// dataHatch.
#define QV_HATCH_PARAMS(M)                                                                                \
  M(geom, vec4f, 0) M(mode, vec4f, 16) M(colors0, vec4f, 32) M(colors1, vec4f, 48) M(colors2, vec4f, 64)          \
      M(bg, vec4f, 80) M(glyph, vec4f, 96) M(atlas, vec4f, 112) M(anim, vec4f, 128) M(cells, vec4f, 144)         \
          M(loops, vec4f, 160)
// The three `colors` members are separate vec4f lanes, not an array, so each is written under its
// own name. Eleven lanes make 176 bytes.
QV_BLOCK(HatchParams, "HatchParams", 176, QV_HATCH_PARAMS);

// dithertext.
#define QV_DITHER_TEXT_PARAMS(M)                                                                          \
  M(resolution, vec2f, 0) M(grid, vec2f, 8) M(pixelScale, f32, 16) M(cell, vec2f, 24) M(tone, vec4f, 32)          \
      M(style, vec4f, 48) M(atlas, vec4f, 64) M(hdr, vec4f, 80) M(anim, vec4f, 96) M(ink, vec4f, 112)            \
          M(fg, vec4f, 128) M(bg, vec4f, 144) M(ticks, vec4f, 160) M(profile, vec4f, 176)
// `pixelScale` ends at 20, but a vec2f needs a multiple of 8, so `cell` starts at 24 and 20 to 23
// stay open. `cell` then ends at 32, just where `tone` can begin.
QV_BLOCK(DitherTextParams, "DitherTextParams", 192, QV_DITHER_TEXT_PARAMS);

#define QV_LETTERS_PARAMS(M)                                                                              \
  M(frame, vec4f, 0) M(cell, vec4f, 16) M(grid, vec4f, 32) M(tone, vec4f, 48) M(style, vec4f, 64)                 \
      M(atlas, vec4f, 80) M(region, vec4f, 96) M(screen, vec4f, 112) M(ink, vec4f, 128) M(look, vec4f, 144)      \
          M(anim, vec4f, 160) M(fg, vec4f, 176) M(bg, vec4f, 192) M(fg2, vec4f, 208)
// Fourteen vec4f members; `fg2` comes last at 208, apart from `fg` at 176, so the two colors are
// not adjacent.
QV_BLOCK(LettersParams, "LettersParams", 224, QV_LETTERS_PARAMS);

// wordMosaic.
#define QV_WORD_MOSAIC_PARAMS(M)                                                                          \
  M(size, vec4f, 0) M(tone, vec4f, 16) M(grid0, vec4f, 32) M(grid1, vec4f, 48) M(subj0, vec4f, 64)                \
      M(subj1, vec4f, 80) M(mask0, vec4f, 96) M(box0, vec4f, 112) M(atlas, vec4f, 128) M(gutter, vec4f, 144)     \
          M(fixedText, vec4f, 160) M(spill, vec4f, 176) M(anim, vec4f, 192) M(palette, vec4f_array<8>, 208)      \
              M(profile, vec4f, 336) M(loops, vec4f, 352)
// `palette` has a stride of 16 bytes, so its eight entries take 8 * 16 = 128 and `profile` follows
// at 208 + 128 = 336. Changing the entry count means moving `profile` and `loops` and the size
// with them.
QV_BLOCK(WordMosaicParams, "WordMosaicParams", 368, QV_WORD_MOSAIC_PARAMS);

// glyphStudio.
#define QV_GS_PARAMS(M)                                                                                   \
  M(frame, vec4f, 0) M(grid, vec4f, 16) M(origin, vec4f, 32) M(shift, vec4f, 48) M(rings, vec4f, 64)              \
      M(soft, vec4f, 80) M(tone0, vec4f, 96) M(tone1, vec4f, 112) M(tone2, vec4f, 128) M(glyph0, vec4f, 144)     \
          M(glyph1, vec4f, 160) M(glyph2, vec4f, 176) M(glyph3, vec4f, 192) M(fill0, vec4f, 208)                 \
              M(fill1, vec4f, 224) M(box0, vec4f, 240) M(box1, vec4f, 256) M(accent, vec4f, 272)                 \
                  M(paper, vec4f, 288) M(fillColor, vec4f, 304) M(boxColor, vec4f, 320) M(keyLetter, vec4f, 336) \
                      M(inks, vec4f_array<6>, 352) M(accents, vec4f_array<3>, 448)
// Two arrays close the block: six `inks` take 96 bytes from 352 to 448, and three `accents` take
// 48 more, up to 496. Growing `inks` shifts `accents`, while growing `accents` changes only the
// size.
QV_BLOCK(GsParams, "GsParams", 496, QV_GS_PARAMS);

#define QV_GS_LEVEL(M) M(origin, vec4f, 0) M(child, vec4f, 16)
QV_BLOCK(GsLevel, "GsLevel", 32, QV_GS_LEVEL);

#define QV_GS_BLUR(M) M(dir, vec4f, 0)
QV_BLOCK(GsBlur, "GsBlur", 16, QV_GS_BLUR);

// contourType (CellParamsCells serves contourMap too).
#define QV_TYPE_PARAMS(M) M(size, vec4f, 0) M(grid, vec4f, 16) M(fg, vec4f, 32) M(bg, vec4f, 48) M(ink, vec4f, 64)
// Five vec4f members, the last ending at 64 + 16 = 80.
QV_BLOCK(TypeParams, "TypeParams", 80, QV_TYPE_PARAMS);

#define QV_GRADIENT_PARAMS(M) M(grid, vec4f, 0)
QV_BLOCK(GradientParams, "GradientParams", 16, QV_GRADIENT_PARAMS);

#define QV_MARK_PARAMS_MARKS(M) M(size, vec4f, 0) M(grid, vec4f, 16) M(style, vec4f, 32) M(carve, vec4f, 48)
// Not to be confused with MarksParams above: this one is the WGSL struct MarkParams with the
// suffix Marks, and is 64 bytes, not 176.
QV_BLOCK(MarkParamsMarks, "MarkParams", 64, QV_MARK_PARAMS_MARKS);

// The three pads are declared members, so bytes 20 to 31 are covered and gaps_of finds nothing.
// Dropping them would keep the size at 32 but change the member list and call for a stated gap.
#define QV_CELL_PARAMS_CELLS(M) \
  M(grid, vec4f, 0) M(respectAlpha, f32, 16) M(pad0, f32, 20) M(pad1, f32, 24) M(pad2, f32, 28)
QV_BLOCK(CellParamsCells, "CellParams", 32, QV_CELL_PARAMS_CELLS);

// contourMap.
#define QV_MAP_PARAMS(M)                                                                                  \
  M(size, vec4f, 0) M(grid, vec4f, 16) M(mapLevels, vec4f, 32) M(mapMarks, vec4f, 48) M(mapExtras, vec4f, 64)     \
      M(flags, vec4f, 80) M(fg, vec4f, 96) M(bg, vec4f, 112) M(accent, vec4f, 128) M(atlas, vec4f, 144)          \
          M(misc, vec4f, 160) M(spare, vec4f, 176)
// `spare` is an ordinary vec4f member at 176 and accounts for the last 16 of the 192 bytes.
QV_BLOCK(MapParams, "MapParams", 192, QV_MAP_PARAMS);

// Matches CellParamsCells in offsets and types; only the struct name and the member at 16 differ.
// That is enough for the two to be separate catalogue entries with their own hashes.
#define QV_BLUR_PARAMS_BLUR(M) \
  M(grid, vec4f, 0) M(sourceIsCells, f32, 16) M(pad0, f32, 20) M(pad1, f32, 24) M(pad2, f32, 28)
QV_BLOCK(BlurParamsBlur, "BlurParams", 32, QV_BLUR_PARAMS_BLUR);

// The order here is the order in all_blocks(), where these entries take indices 77 to 103. Nothing
// shown depends on the order within the list, but each block has to appear exactly once.
inline constexpr BlockInfo glyph_blocks[] = {
    info<ReduceParams>(),    info<SmoothParams>(),    info<SpillParams>(),
    info<AgParams>(),        info<BlurParams>(),      info<MatrixParams>(),
    info<MarksParams>(),     info<RetroParams>(),     info<GridGlyphParams>(),
    info<InscribeParams>(),  info<AnalysisParams>(),  info<PixelCodeParams>(),
    info<NfParams>(),        info<NfView>(),          info<HatchParams>(),
    info<DitherTextParams>(), info<LettersParams>(),  info<WordMosaicParams>(),
    info<GsParams>(),        info<GsLevel>(),         info<GsBlur>(),
    info<TypeParams>(),      info<GradientParams>(),  info<MarkParamsMarks>(),
    info<CellParamsCells>(), info<MapParams>(),       info<BlurParamsBlur>(),
};
// Compares lengths only, so a repeated entry that hides a missing one is left to the test for
// unique names.
QV_BLOCKS_END(glyph, glyph_blocks);

}  // namespace qv::blocks

// Blocks of the mosaic, tiling and textile effects. Every lane is f32 except
// those of ThreadGrid and the bare Vec4U32 (ToUint32).
#pragma once

#include "render/uniform/blocks/counted.h"

namespace qv::blocks {

// Fixes the byte layout of the parameter blocks for the mosaic, tiling and textile effects. A
// field list is a macro that applies M to name, type and byte offset, and QV_BLOCK receives it
// with a C++ type name, a shader struct name and a total size. Offsets are written by hand, so
// inserting a field means moving the later offsets and the size with it. Layouts that share a
// struct name get distinct C++ names, and several longer variants extend the list of a shorter
// one. The blocks are gathered in one table, which goes to QV_BLOCKS_END last.
QV_BLOCKS_BEGIN(mosaic);

// vectorTiling: motif element i is record group i.
#define QV_TILE_PARAMS(M)                                                                                 \
  M(resolution, vec2f, 0) M(grid, vec2f, 8) M(place, vec4f, 16) M(tone, vec4f, 32) M(style, vec4f, 48)            \
      M(finish, vec4f, 64) M(accent, vec4f, 80) M(bg, vec4f, 96) M(motifInfo, vec4f_array<5>, 112)                \
          M(motifBox, vec4f_array<5>, 192)
// Two arrays of five vec4f, 80 bytes each, close the block: 112 + 80 = 192 and 192 + 80 = 272.
// Raising the first count moves motifBox as well as the size.
QV_BLOCK(TileParams, "TileParams", 272, QV_TILE_PARAMS);

// The fields end at byte 24, but a struct holding a vec4f is aligned to 16, so the size rounds up
// to 32 and the last 8 bytes are padding.
#define QV_PLATE_PARAMS(M) M(bg, vec4f, 0) M(resolution, vec2f, 16)
QV_BLOCK(PlateParams, "PlateParams", 32, QV_PLATE_PARAMS);

// kilim.
#define QV_KILIM_PARAMS(M)                                                                                \
  M(size, vec4f, 0) M(tone, vec4f, 16) M(style, vec4f, 32) M(weave, vec4f, 48) M(zones, vec4f, 64)                \
      M(palette0, vec4f, 80) M(palette1, vec4f, 96) M(palette2, vec4f, 112) M(palette3, vec4f, 128)              \
          M(palette4, vec4f, 144) M(palette5, vec4f, 160) M(flow, vec4f, 176) M(pinning, vec4f, 192)             \
              M(canvas, vec4f, 208)
QV_BLOCK(KilimParams, "KilimParams", 224, QV_KILIM_PARAMS);

// pixelPoster: the canvas program's struct puts `source` after `cust`.
#define QV_PIXEL_POSTER_HEAD_(M)                                                                          \
  M(size, vec4f, 0) M(tone, vec4f, 16) M(grid, vec4f, 32) M(ctrl, vec4f, 48) M(patc, vec4f, 64) M(pat0, vec4f, 80) \
      M(pat1, vec4f, 96) M(pat2, vec4f, 112) M(palCount, vec4f, 128) M(pal0, vec4f, 144) M(pal1, vec4f, 160)      \
          M(pal2, vec4f, 176) M(pal3, vec4f, 192) M(pal4, vec4f, 208) M(pal5, vec4f, 224) M(paper, vec4f, 240)    \
              M(cust, vec4f, 256)
// The head ends at 256 + 16 = 272, where crows begins. Its 24 elements take 384 bytes, which puts
// loops at 656 and the end at 672.
#define QV_PIXEL_POSTER_PARAMS(M) \
  QV_PIXEL_POSTER_HEAD_(M) M(crows, vec4f_array<24>, 272) M(loops, vec4f, 656)
// source occupies bytes 272 to 287, so crows and loops sit 16 bytes later than in the list above.
// Only the head offsets are common, and bytes packed for one layout are misread through the other
// from 272 on.
#define QV_PIXEL_POSTER_PARAMS_PIXEL_POSTER(M) \
  QV_PIXEL_POSTER_HEAD_(M) M(source, vec4f, 272) M(crows, vec4f_array<24>, 288) M(loops, vec4f, 672)
QV_BLOCK(PixelPosterParams, "PixelPosterParams", 672, QV_PIXEL_POSTER_PARAMS);
QV_BLOCK(PixelPosterParamsPixelPoster, "PixelPosterParams", 688, QV_PIXEL_POSTER_PARAMS_PIXEL_POSTER);

// crossStitch: four layouts over one 224-byte head.
#define QV_CROSS_STITCH_PARAMS_CROSS_STITCH(M)                                                            \
  M(resolution, vec2f, 0) M(cell, vec2f, 8) M(tone, vec4f, 16) M(stitch0, vec4f, 32) M(mask0, vec4f, 48)          \
      M(hdr, vec4f, 64) M(bg, vec4f, 80) M(grid, vec4f, 96) M(pal0, vec4f, 112) M(pal1, vec4f, 128)              \
          M(pal2, vec4f, 144) M(pal3, vec4f, 160) M(pal4, vec4f, 176) M(pal5, vec4f, 192) M(sew, vec4f, 208)
// src lies at 224 here but at 272 in the full layout, where the needle fields come first. The two
// needle layouts hold style at 224, so src must be written through the type that matches the
// shader's struct.
#define QV_CROSS_STITCH_PARAMS_CROSS_STITCH_CANVAS(M) QV_CROSS_STITCH_PARAMS_CROSS_STITCH(M) M(src, vec4f, 224)
#define QV_CROSS_STITCH_PARAMS_CROSS_STITCH_NEEDLE(M) \
  QV_CROSS_STITCH_PARAMS_CROSS_STITCH(M) M(style, vec4f, 224) M(threads, vec4f, 240) M(map, vec4f, 256)
// The same M is passed down through the nested lists, so fields come out in offset order: head,
// needle fields, then src at 224 + 3 * 16 = 272. A field added to the head shifts the tail of all
// three longer layouts.
#define QV_CROSS_STITCH_PARAMS(M) QV_CROSS_STITCH_PARAMS_CROSS_STITCH_NEEDLE(M) M(src, vec4f, 272)
QV_BLOCK(CrossStitchParamsCrossStitch, "CrossStitchParams", 224, QV_CROSS_STITCH_PARAMS_CROSS_STITCH);
QV_BLOCK(CrossStitchParamsCrossStitchCanvas, "CrossStitchParams", 240, QV_CROSS_STITCH_PARAMS_CROSS_STITCH_CANVAS);
QV_BLOCK(CrossStitchParamsCrossStitchNeedle, "CrossStitchParams", 272, QV_CROSS_STITCH_PARAMS_CROSS_STITCH_NEEDLE);
QV_BLOCK(CrossStitchParams, "CrossStitchParams", 288, QV_CROSS_STITCH_PARAMS);

// embroidery.
#define QV_EMBROIDERY_PARAMS(M)                                                                           \
  M(grid, vec4f, 0) M(size, vec4f, 16) M(threads, vec4f, 32) M(yarn0, vec4f, 48) M(yarn1, vec4f, 64)              \
      M(yarn2, vec4f, 80) M(yarn3, vec4f, 96) M(flow, vec4f, 112) M(sway, vec4f, 128)
QV_BLOCK(EmbroideryParams, "EmbroideryParams", 144, QV_EMBROIDERY_PARAMS);

// yarn0 to yarn3 keep their EmbroideryParams offsets, 48 to 96, but byte 32 holds tone here and
// threads there. The struct name CellParams is used again by the outline layouts below with other
// fields, so the name alone does not pick a layout.
#define QV_CELL_PARAMS_EMBROIDERY_CELLS(M)                                                                \
  M(grid, vec4f, 0) M(size, vec4f, 16) M(tone, vec4f, 32) M(yarn0, vec4f, 48) M(yarn1, vec4f, 64)                 \
      M(yarn2, vec4f, 80) M(yarn3, vec4f, 96)
QV_BLOCK(CellParamsEmbroideryCells, "CellParams", 112, QV_CELL_PARAMS_EMBROIDERY_CELLS);

#define QV_THREAD_GRID(M) M(cols, u32, 0) M(rows, u32, 4) M(zero, u32, 8) M(radius, u32, 12)
QV_BLOCK(ThreadGrid, "ThreadGrid", 16, QV_THREAD_GRID);

// Takes only a C++ name and a type, with no struct name, offsets or size, because the block is a
// plain vec4u rather than a struct.
QV_BARE(Vec4U32, vec4u);

// stitchPoster.
#define QV_STITCH_PARAMS(M) \
  M(grid, vec4f, 0) M(size, vec4f, 16) M(look, vec4f, 32) M(finish, vec4f, 48) M(ground, vec4f, 64) M(extra, vec4f, 80)
QV_BLOCK(StitchParams, "StitchParams", 96, QV_STITCH_PARAMS);

// Uniform arrays need a 16-byte stride, so scalars are packed four to a vec4f. Counting them in
// order, scalar n is component n % 4 of element n / 4: scalar 13 is the second component of
// lanes[3], at byte 48 + 4 = 52.
#define QV_SEED_PARAMS(M) M(lanes, vec4f_array<10>, 0)
QV_BLOCK(SeedParams, "SeedParams", 160, QV_SEED_PARAMS);

#define QV_SWEEP_PARAMS(M) M(values, vec4f, 0)
QV_BLOCK(SweepParams, "SweepParams", 16, QV_SWEEP_PARAMS);

// scatterMosaic.
#define QV_SM_PARAMS(M)                                                                                   \
  M(size, vec4f, 0) M(cell, vec4f, 16) M(tone, vec4f, 32) M(place, vec4f, 48) M(drift, vec4f, 64) M(fg, vec4f, 80) \
      M(bg, vec4f, 96) M(hdr, vec4f, 112)
QV_BLOCK(SmParams, "SmParams", 128, QV_SM_PARAMS);

#define QV_MARK_PARAMS(M) M(plan, vec4f, 0)
QV_BLOCK(MarkParams, "MarkParams", 16, QV_MARK_PARAMS);

// outline.
#define QV_OUTLINE_PARAMS(M)                                                                              \
  M(fg, vec4f, 0) M(bg, vec4f, 16) M(resolution, vec2f, 32) M(grid, vec2f, 40) M(cellSize, f32, 48)               \
      M(shape, f32, 52) M(strokeWidth, f32, 56) M(fillOpacity, f32, 60) M(variety, f32, 64) M(maxBlock, f32, 68) \
          M(blockCycles, f32, 72) M(starPitch, f32, 76) M(starSize, f32, 80) M(starOpacity, f32, 84)             \
              M(emissiveGain, f32, 88) M(loopPhase, f32, 92) M(needsEdge, f32, 96) M(pixelScale, f32, 100)       \
                  M(toneLane, f32, 104) M(loops, vec4f, 112)
// toneLane ends at 108 but loops starts at 112, because a vec4f must sit on a multiple of 16.
// Bytes 108 to 111 are padding, and one more f32 fits there without moving loops or the size.
QV_BLOCK(OutlineParams, "OutlineParams", 128, QV_OUTLINE_PARAMS);

#define QV_CELL_PARAMS_OUTLINE_CELLS(M)                                                                   \
  M(resolution, vec2f, 0) M(grid, vec2f, 8) M(cellSize, f32, 16) M(maskMode, f32, 20) M(maskThreshold, f32, 24)   \
      M(maskInvert, f32, 28) M(paperAlpha, f32, 32) M(stride, f32, 36) M(lanes, f32, 40)
// slices takes the four bytes that are tail padding in the list above, which ends at 44 and rounds
// up to 48 because its vec2f members need 8-byte alignment. Both layouts are therefore 48 bytes,
// and comparing sizes cannot tell them apart.
#define QV_CELL_PARAMS(M) QV_CELL_PARAMS_OUTLINE_CELLS(M) M(slices, f32, 44)
QV_BLOCK(CellParamsOutlineCells, "CellParams", 48, QV_CELL_PARAMS_OUTLINE_CELLS);
QV_BLOCK(CellParams, "CellParams", 48, QV_CELL_PARAMS);

#define QV_PROBE_PARAMS(M) M(resolution, vec2f, 0) M(band, f32, 8) M(reserved, f32, 12)
QV_BLOCK(ProbeParams, "ProbeParams", 16, QV_PROBE_PARAMS);

// blockMosaic.
#define QV_BLOCK_MOSAIC_PARAMS(M)                                                                         \
  M(size, vec4f, 0) M(grid, vec4f, 16) M(color, vec4f, 32) M(streak, vec4f, 48) M(tone, vec4f, 64)                \
      M(inkColor, vec4f, 80) M(accent1, vec4f, 96) M(accent2, vec4f, 112) M(accent3, vec4f, 128)                 \
          M(paperColor, vec4f, 144) M(streakColor, vec4f, 160) M(anim, vec4f, 176) M(hdr, vec4f, 192)            \
              M(src, vec4f, 208)
QV_BLOCK(BlockMosaicParams, "BlockMosaicParams", 224, QV_BLOCK_MOSAIC_PARAMS);

// blockify: the canvas program's struct adds `src`.
#define QV_BLOCKIFY_PARAMS_BLOCKIFY(M)                                                                    \
  M(fg, vec4f, 0) M(bg, vec4f, 16) M(tone, vec4f, 32) M(beat, vec4f, 48) M(hdr, vec4f, 64) M(resolution, vec2f, 80) \
      M(grid, vec2f, 88) M(style, vec2f, 96) M(reserved, vec2f, 104)
// reserved fills bytes 104 to 111, so the shorter list ends on a multiple of 16 and src follows
// without a gap. The shorter layout is an exact prefix of this one.
#define QV_BLOCKIFY_PARAMS(M) QV_BLOCKIFY_PARAMS_BLOCKIFY(M) M(src, vec4f, 112)
QV_BLOCK(BlockifyParamsBlockify, "BlockifyParams", 112, QV_BLOCKIFY_PARAMS_BLOCKIFY);
QV_BLOCK(BlockifyParams, "BlockifyParams", 128, QV_BLOCKIFY_PARAMS);

// bricks.
#define QV_BRICKS_PARAMS(M) \
  M(brick, vec4f, 0) M(light, vec4f, 16) M(size, vec4f, 32) M(hdr, vec4f, 48) M(src, vec4f, 64)
QV_BLOCK(BricksParams, "BricksParams", 80, QV_BRICKS_PARAMS);

// voronoi.
#define QV_VORONOI_PARAMS(M)                                                                              \
  M(fg, vec4f, 0) M(bg, vec4f, 16) M(resolution, vec2f, 32) M(pixelScale, f32, 40) M(cellSize, f32, 44)           \
      M(edgeWidth, f32, 48) M(randomize, f32, 52) M(drift, f32, 56) M(driftPhase, f32, 60) M(driftSpeed, f32, 64) \
          M(brightness, f32, 68) M(contrast, f32, 72) M(gamma, f32, 76) M(colorMode, f32, 80)                    \
              M(seamStrength, f32, 84) M(emissiveGain, f32, 88) M(needsEdge, f32, 92)
// Fourteen f32 fields run from byte 40 to 95 with no hole, so the block is full. Another scalar
// would start at 96 and push the size to 112.
QV_BLOCK(VoronoiParams, "VoronoiParams", 96, QV_VORONOI_PARAMS);

// quadtreeZoom.
#define QV_QUADTREE_ZOOM_PARAMS(M)                                                                        \
  M(common0, vec4f, 0) M(common1, vec4f, 16) M(tree0, vec4f, 32) M(tree1, vec4f, 48) M(tree2, vec4f, 64)          \
      M(tree3, vec4f, 80) M(fg, vec4f, 96) M(bg, vec4f, 112) M(border, vec4f, 128) M(hdr, vec4f, 144)
QV_BLOCK(QuadtreeZoomParams, "QuadtreeZoomParams", 160, QV_QUADTREE_ZOOM_PARAMS);

// One row per block declared above, in the same order, with each layout variant and the bare block
// included; a new block needs a row too. Struct names repeat between rows, CellParams three times,
// so a row is identified by its C++ type.
inline constexpr BlockInfo mosaic_blocks[] = {
    info<TileParams>(),
    info<PlateParams>(),
    info<KilimParams>(),
    info<PixelPosterParams>(),
    info<PixelPosterParamsPixelPoster>(),
    info<CrossStitchParamsCrossStitch>(),
    info<CrossStitchParamsCrossStitchCanvas>(),
    info<CrossStitchParamsCrossStitchNeedle>(),
    info<CrossStitchParams>(),
    info<EmbroideryParams>(),
    info<CellParamsEmbroideryCells>(),
    info<ThreadGrid>(),
    info<Vec4U32>(),
    info<StitchParams>(),
    info<SeedParams>(),
    info<SweepParams>(),
    info<SmParams>(),
    info<MarkParams>(),
    info<OutlineParams>(),
    info<CellParamsOutlineCells>(),
    info<CellParams>(),
    info<ProbeParams>(),
    info<BlockMosaicParams>(),
    info<BlockifyParamsBlockify>(),
    info<BlockifyParams>(),
    info<BricksParams>(),
    info<VoronoiParams>(),
    info<QuadtreeZoomParams>(),
};
QV_BLOCKS_END(mosaic, mosaic_blocks);

}  // namespace qv::blocks

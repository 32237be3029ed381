// Matrix rain: glyph streams fall through the picture's cells, each column
// carrying up to ten streams with a white head and a fading trail; dust
// flickers in idle cells and the picture shows through dimmed. The loop
// program (MATRIX_LOOP_FLAG switched on) fits every stream's fall, the glyph
// churn and the dust to whole cycles of the loop.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/matrixNoise.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/grid.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "fx/matrix/matrixRain.wgsl"

@group(0) @binding(1) var src_tex: texture_2d<f32>;
@group(0) @binding(2) var atlas_tex: texture_2d<f32>;
@group(0) @binding(3) var atlas_sampler: sampler;
@group(0) @binding(4) var<uniform> moves: MovesParams;
@group(0) @binding(5) var<uniform> field: FieldParams;
@group(0) @binding(6) var rain_tex: texture_2d<f32>;

// matrixRainAt, from the rain cell pass inside its target, which holds every
// cell of the output: only a pixel the moves shift (`shifted`) can look
// outside it.
fn matrixRainRead(screenCell: vec2f, shifted: bool) -> vec4f {
  let inside = all(screenCell >= vec2f(0.0)) && all(screenCell < vec2f(textureDimensions(rain_tex)));
  if (inside || !shifted) { return textureLoad(rain_tex, vec2i(screenCell), 0); }
  return matrixRainAt(screenCell);
}

fn matrixDisplay() -> bool {
  return mtx.flags.w > 0.5;
}

fn matrixTexel(p: vec2f) -> vec4f {
  let last = vec2i(textureDimensions(src_tex)) - 1;
  return textureLoad(src_tex, clamp(vec2i(p), vec2i(0), last), 0);
}

fn matrixFeatures(origin: vec2f) -> vec4f {
  let c = matrixTexel(origin);
  var edge = 0.0;
  if (mtx.flags.x > 0.5) {
    let l = movesLuma(matrixTexel(origin - vec2f(1.0, 0.0)).rgb);
    let r = movesLuma(matrixTexel(origin + vec2f(1.0, 0.0)).rgb);
    let t = movesLuma(matrixTexel(origin - vec2f(0.0, 1.0)).rgb);
    let b = movesLuma(matrixTexel(origin + vec2f(0.0, 1.0)).rgb);
    edge = clamp(length(vec2f(l - r, t - b)) * 2.6, 0.0, 1.0);
  }
  return movesFeatures(c.rgb, edge);
}

// Scales a colour, in display space under the display profile.
fn matrixScaled(c: vec3f, k: f32) -> vec3f {
  if (matrixDisplay()) { return decodeDisplay(encodeDisplay(c) * k); }
  return c * k;
}

fn matrixMix(a: vec3f, b: vec3f, t: f32) -> vec3f {
  if (matrixDisplay()) { return decodeDisplay(mix(encodeDisplay(a), encodeDisplay(b), t)); }
  return mix(a, b, t);
}

fn matrixGlyphAlpha(glyph: u32, local: vec2f) -> f32 {
  let scaled = 0.5 + (local - 0.5) * max(mtx.atlas.w, 0.0001);
  if (scaled.x < 0.0 || scaled.x > 1.0 || scaled.y < 0.0 || scaled.y > 1.0) { return 0.0; }
  let tiles = glyphAtlasLayout(mtx.atlas.x, mtx.atlas.y, mtx.atlas.z);
  var coverage = glyphCoverage(atlas_tex, atlas_sampler, tiles, glyph, scaled);
  let glow = clamp(mtx.hdr.y, 0.0, 1.0);
  if (glow > 0.001) {
    let soft = glyphCoverageSoft(atlas_tex, atlas_sampler, tiles, glyph, scaled, mtx.hdr.z);
    coverage = clamp(coverage + max(soft - coverage, 0.0) * glow, 0.0, 1.0);
  }
  return coverage;
}

@fragment
fn fs_matrix(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let p = frag.xy;
  let res = max(mtx.resolution, vec2f(1.0));
  let cellSize = matrixCellSize();
  let time = mtx.hdr.w;

  var wp = p;
  let shifted = movesShift(moves);
  if (shifted) {
    let origin0 = floor(p / cellSize) * cellSize;
    let guess = p - movesOffset(moves, matrixFeatures(origin0), origin0 / res, cellSize, res);
    let origin1 = floor(guess / cellSize) * cellSize;
    wp = p - movesOffset(moves, matrixFeatures(origin1), origin1 / res, cellSize, res);
  }
  let src = matrixTexel(round(wp));

  let spacing = max(1.0, round(mtx.cell.y));
  let threshold = mtx.rain.w;
  let bgOpacity = mtx.look.x;

  var matte = clamp(src.a, 0.0, 1.0);
  if (matte < 10.0 / 255.0) { matte = 0.0; }
  let bgAlpha = clamp(mtx.bg.a, 0.0, 1.0) * matte;

  let screenCell = floor(wp / cellSize);
  let local = fract(wp / cellSize);
  // Streams run down columns (directions 0 and 1) or along rows.
  let stream = select(screenCell.x, screenCell.y, mtx.look.z > 1.5);

  var shownRgb = src.rgb;
  if (matrixDisplay()) { shownRgb = encodeDisplay(src.rgb); }
  var tone = gridToneCurve(dot(shownRgb, vec3f(0.2126, 0.7152, 0.0722)), mtx.tone.x, mtx.tone.y, mtx.tone.z);

  var shade = tone;
  var gap = vec2f(1.0, 1.0);
  if (fieldActive(field)) {
    let n = ((screenCell + 0.5) * cellSize) / res;
    let pumped = fieldPump(field, tone, time);
    let value = fieldAt(field, n.x, n.y, field.f1.x, pumped);
    tone = select(pumped, fieldBlendUnit(field, pumped, value), field.f0.x > 0.5);
    shade = select(pumped, value, field.f0.y > 0.5 && field.f0.y < 1.5);
    gap = fieldGapFactors(field, value);
  }

  let base = matrixScaled(src.rgb, bgOpacity);
  if (tone < threshold || gap.x <= 0.0 || (i32(stream) % i32(spacing)) != 0) {
    return vec4f(base, max(bgAlpha, src.a * bgOpacity));
  }

  let cellRain = matrixRainRead(screenCell, shifted);
  var best = cellRain.x;
  let isHead = cellRain.z > 0.5;
  let glyph = u32(cellRain.y);

  var glyphLocal = local;
  var masked = false;
  if (gap.y < 0.999) {
    let shrink = max(0.0625, floor(gap.y * 16.0 + 0.5) / 16.0);
    glyphLocal = (local - 0.5) / shrink + 0.5;
    masked = glyphLocal.x < 0.0 || glyphLocal.x > 1.0 || glyphLocal.y < 0.0 || glyphLocal.y > 1.0;
  }
  var coverage = 0.0;
  if (!masked) { coverage = matrixGlyphAlpha(glyph, glyphLocal); }

  let origin = screenCell * cellSize;
  let audioBest = movesSizeFactor(moves, matrixFeatures(origin), best, origin / res);
  let sourceMod = 0.15 + tone * 0.85;
  let movesLight = max(audioBest - best, 0.0);
  let alpha = clamp(max(audioBest * sourceMod, movesLight), 0.0, 1.0) * coverage * gap.x;

  let rainColour = matrixScaled(mtx.accent.rgb, 0.45 + audioBest * 0.55);
  var rain = rainColour;
  if (isHead) { rain = vec3f(1.0); }
  if (field.f3.w > 0.5) {
    if (!isHead) { rain = fieldPaletteColor(field, shade, time); }
  } else if (mtx.look.w > 1.5) {
    rain = matrixMix(src.rgb, rainColour, 0.4);
  } else if (mtx.look.w > 0.5) {
    rain = src.rgb;
  }
  rain = rain * mix(1.0, max(mtx.hdr.x, 0.0), clamp(audioBest, 0.0, 1.0));

  return vec4f(matrixMix(base, rain, alpha), max(bgAlpha, src.a * max(bgOpacity, alpha)));
}

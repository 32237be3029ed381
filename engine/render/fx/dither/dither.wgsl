// Dither paint: every output pixel is shaded from the cells whose dots cover
// it. At rest that is the one cell the pixel falls in; displaced or moved
// cells are found by an inverse search of up to 30 cells per axis. The
// tabled program reads each cell's dot and colour from the records the
// cells program wrote for every cell of the frame ("cells", row-major over
// ditherColumns()), instead of working them out per pixel.
//! import "shared/wgsl/exactFma.wgsl"
//! import "fx/dither/ditherShared.wgsl"
//! import "fx/dither/ditherCellPaint.wgsl"
//! import "fx/dither/ditherCell.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(5) var<storage, read> tones: array<f32>;
@group(0) @binding(15) var<storage, read> cells: array<DitherCell>;

const DITHER_TABLED: bool = false;

fn diffusedTone(decision: vec2f) -> f32 {
  let i = diffusionIndex(params, decision);
  if (i < 0) {
    return -1.0;
  }
  return tones[i];
}

@fragment
fn fs_dither(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let res = params.resolution;
  let cs = params.cell.x;
  let p = floor(frag.xy) + 0.5;
  let home = floor(p / cs);
  var owner = home;
  let homeStart = vec2f(exact_fma(home.x, cs, 0.0), exact_fma(home.y, cs, 0.0));
  owner = owner - select(vec2f(0.0), vec2f(1.0), p <= homeStart);
  owner = owner + select(vec2f(0.0), vec2f(1.0), p > homeStart + cs);

  let reach = ditherReach();

  let homeMatte = clamp(sampleAt(ditherCellCentre(params, home)).a, 0.0, 1.0);
  let clearAlpha = params.bg.a * homeMatte;
  var acc = vec4f(0.0);
  if (clearAlpha > 0.001) {
    acc = vec4f(params.bg.rgb * clearAlpha, clearAlpha);
  }

  let ri = vec2i(reach.radius);
  let columns = u32(max(ditherColumns(), 1.0));
  for (var dy = -ri.y; dy <= ri.y; dy = dy + 1) {
    for (var dx = -ri.x; dx <= ri.x; dx = dx + 1) {
      let cell = owner + vec2f(f32(dx), f32(dy));
      if (cell.x < 0.0 || cell.y < 0.0) {
        continue;
      }
      let origin = ditherCellOrigin(cell);
      if (origin.x >= res.x || origin.y >= res.y) {
        continue;
      }
      let at = wholeToU32x2(cell);
      let record = at.y * columns + at.x;
      var dot: vec4f;
      if (DITHER_TABLED) {
        dot = cells[record].geometry;
      } else {
        dot = ditherPlacedDot(cell, reach);
      }
      let d = p - dot.xy;
      if (!(all(d > -dot.zw) && all(d <= dot.zw))) {
        continue;
      }
      var color: vec4f;
      if (DITHER_TABLED) {
        color = cells[record].color;
      } else {
        color = cellPaintColor(cell, origin + floor(cs / 2.0), diffusedTone(ditherDecisionOf(cell)));
      }
      if (color.a <= 0.001) {
        continue;
      }
      acc = vec4f(color.rgb * color.a, color.a) + acc * (1.0 - color.a);
    }
  }
  if (acc.a > 0.0001) {
    return vec4f(acc.rgb / acc.a, acc.a);
  }
  return vec4f(params.bg.rgb, acc.a);
}

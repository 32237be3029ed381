// Dither paint: every output pixel is shaded from the cells whose dots cover
// it. At rest that is the one cell the pixel falls in; displaced or moved
// cells are found by an inverse search of up to 30 cells per axis. The
// tabled entry reads each cell's dot and colour from the records the cells
// program wrote for every cell of the frame ("cells", row-major over
// ditherColumns()), instead of working them out per pixel.
//! import "shared/wgsl/exactFma.wgsl"
//! import "fx/dither/ditherShared.wgsl"
//! import "fx/dither/ditherCellPaint.wgsl"
//! import "fx/dither/ditherCell.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(5) var<storage, read> tones: array<f32>;
@group(0) @binding(15) var<storage, read> cells: array<DitherCell>;

fn diffusedTone(decision: vec2f) -> f32 {
  let i = diffusionIndex(params, decision);
  if (i < 0) {
    return -1.0;
  }
  return tones[i];
}

// The cell owning pixel centre p: its home, or the cell before or after it
// where the rounded products put the home's edge past p.
fn ditherOwner(p: vec2f) -> vec2f {
  let cs = params.cell.x;
  let home = floor(p / cs);
  var owner = home;
  let homeStart = vec2f(exact_fma(home.x, cs, 0.0), exact_fma(home.y, cs, 0.0));
  owner = owner - select(vec2f(0.0), vec2f(1.0), p <= homeStart);
  owner = owner + select(vec2f(0.0), vec2f(1.0), p > homeStart + cs);
  return owner;
}

// The paper under pixel centre p, premultiplied: its opacity times the
// matte of p's home cell.
fn ditherPaper(p: vec2f) -> vec4f {
  let home = floor(p / params.cell.x);
  let homeMatte = clamp(sampleAt(ditherCellCentre(params, home)).a, 0.0, 1.0);
  let clearAlpha = params.bg.a * homeMatte;
  var acc = vec4f(0.0);
  if (clearAlpha > 0.001) {
    acc = vec4f(params.bg.rgb * clearAlpha, clearAlpha);
  }
  return acc;
}

// Whether a cell lies on the grid: not before it, its origin inside the
// output.
fn ditherOnGrid(cell: vec2f) -> bool {
  if (cell.x < 0.0 || cell.y < 0.0) {
    return false;
  }
  let origin = ditherCellOrigin(cell);
  return !(origin.x >= params.resolution.x || origin.y >= params.resolution.y);
}

// acc under a cell's straight colour, unless the colour draws nothing.
fn ditherOver(acc: vec4f, color: vec4f) -> vec4f {
  if (color.a <= 0.001) {
    return acc;
  }
  return vec4f(color.rgb * color.a, color.a) + acc * (1.0 - color.a);
}

// Whether pixel centre p lies on a dot (centre, half size).
fn ditherOnDot(dot: vec4f, p: vec2f) -> bool {
  let d = p - dot.xy;
  return all(d > -dot.zw) && all(d <= dot.zw);
}

// The premultiplied sum as the straight output.
fn ditherStraight(acc: vec4f) -> vec4f {
  if (acc.a > 0.0001) {
    return vec4f(acc.rgb / acc.a, acc.a);
  }
  return vec4f(params.bg.rgb, acc.a);
}

@fragment
fn fs_dither(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let p = floor(frag.xy) + 0.5;
  let owner = ditherOwner(p);
  let reach = ditherReach();
  var acc = ditherPaper(p);
  let ri = vec2i(reach.radius);
  for (var dy = -ri.y; dy <= ri.y; dy = dy + 1) {
    for (var dx = -ri.x; dx <= ri.x; dx = dx + 1) {
      let cell = owner + vec2f(f32(dx), f32(dy));
      if (!ditherOnGrid(cell)) {
        continue;
      }
      let dot = ditherPlacedDot(cell, reach);
      if (ditherOnDot(dot, p)) {
        let centre = ditherCellOrigin(cell) + floor(params.cell.x / 2.0);
        acc = ditherOver(acc, cellPaintColor(cell, centre, diffusedTone(ditherDecisionOf(cell))));
      }
    }
  }
  return ditherStraight(acc);
}

// fs_dither with every cell's dot and colour read from its record.
@fragment
fn fs_dither_tabled(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let p = floor(frag.xy) + 0.5;
  let owner = ditherOwner(p);
  var acc = ditherPaper(p);
  let ri = vec2i(ditherReach().radius);
  let columns = u32(max(ditherColumns(), 1.0));
  for (var dy = -ri.y; dy <= ri.y; dy = dy + 1) {
    for (var dx = -ri.x; dx <= ri.x; dx = dx + 1) {
      let cell = owner + vec2f(f32(dx), f32(dy));
      if (!ditherOnGrid(cell)) {
        continue;
      }
      let at = wholeToU32x2(cell);
      let record = cells[at.y * columns + at.x];
      if (ditherOnDot(record.geometry, p)) {
        acc = ditherOver(acc, record.color);
      }
    }
  }
  return ditherStraight(acc);
}

// Retro matrix draw: every output pixel finds its cell (after the row's
// sway and any sound-move shift) and draws the cell's zone mark on the
// paper: highlight runs as blocks, the transition band as a checker,
// midtones as a framed dot grid, the lowest zone as an outline dot.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "fx/retro_matrix/retroShared.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/documentSample.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"

@group(0) @binding(1) var src_tex: texture_2d<f32>;
@group(0) @binding(2) var cells_tex: texture_2d<f32>;
@group(0) @binding(3) var rgb_tex: texture_2d<f32>;
@group(0) @binding(4) var runs_tex: texture_2d<f32>;
@group(0) @binding(5) var<uniform> moves: MovesParams;
@group(0) @binding(6) var<uniform> field: FieldParams;
@group(0) @binding(7) var<storage, read> frame_table: RetroFrame;

// floor(retroDiv(v, d)) with inv the reciprocal of d, by the plain quotient
// v * inv where its floor holds (retroDiv lies within a few units in the last
// place of it). floorReciprocalDivideBy rounds its first product through
// exact_fma, which differs from the plain v * inv at zero and subnormal
// products, so the bits are not provably its.
fn retroFloorDiv(v: f32, d: f32, inv: f32) -> f32 {
  let q = v * inv;
  if (plainFloorHolds(q)) { return floor(q); }
  return floor(retroDiv(v, d));
}

// Whether the draw works out here what the frame table holds.
fn retroInPlace() -> bool {
  return rp.extra.y > 0.5;
}

// The row's shift as the analysis pass kept it (for the rows of its grid
// that the table holds), or worked out here.
fn retroShiftOf(row: f32) -> f32 {
  var kept = min(arrayLength(&frame_table.shifts), textureDimensions(cells_tex).y);
  if (retroInPlace()) { kept = 0u; }
  if (row < f32(kept)) { return frame_table.shifts[u32(row)]; }
  return retroRowShift(row);
}

// The document texel under an output point.
fn retroSource(q: vec2f) -> vec4f {
  let ps = rp.hdr.y;
  return documentSample(src_tex, floor(q / ps), retroSourceScale(textureDimensions(src_tex)));
}

fn retroFeatures(o: vec2f) -> vec4f {
  let q = clamp(o, vec2f(0.0), rp.resolution - 1.0);
  let rgb = retroSource(q).rgb;
  var edge = 0.0;
  if (rp.extra.x > 0.5) {
    let ps = rp.hdr.y;
    let l = movesLuma(retroSource(q - vec2f(ps, 0.0)).rgb);
    let r = movesLuma(retroSource(q + vec2f(ps, 0.0)).rgb);
    let t = movesLuma(retroSource(q - vec2f(0.0, ps)).rgb);
    let b = movesLuma(retroSource(q + vec2f(0.0, ps)).rgb);
    edge = clamp(2.6 * length(vec2f(l - r, t - b)), 0.0, 1.0);
  }
  return movesFeatures(rgb, edge);
}

fn retroInk(ratio: f32, s: f32, zone: f32, cellRgb: vec3f, inkPoint: f32) -> vec3f {
  var base = rp.fg.rgb;
  if (rp.hdr.w > 1.5) {
    base = 0.65 * cellRgb + 0.35 * rp.fg.rgb;
  } else if (rp.hdr.w > 0.5) {
    base = cellRgb;
  }
  if (inkPoint >= 0.0) {
    base = fieldPaletteColor(field, inkPoint, 0.0);
  }
  return mix(rp.bg.rgb, base * retroZoneEmissive(zone), clamp(ratio * s, 0.0, 1.0));
}

fn retroLook(q: vec2f) -> vec4f {
  let mps = max(0.25, rp.hdr.y);
  var m = clamp(retroSource(q).a, 0.0, 1.0);
  if (m < 10.0 / 255.0) { m = 0.0; }
  let paper = vec4f(rp.bg.rgb, clamp(rp.bg.w, 0.0, 1.0) * m);

  let cell = retroCellSize();
  var inv = frame_table.inv;
  var counts = frame_table.counts;
  if (retroInPlace()) {
    inv = vec2f(exact_div(1.0, cell.x), exact_div(1.0, cell.y));
    counts = retroCounts();
  }
  var p = q;
  if (movesShift(moves)) {
    let steps = u32(retroTwo());
    for (var i = 0u; i < steps; i = i + 1u) {
      let origin = vec2f(retroFloorDiv(p.x, cell.x, inv.x), retroFloorDiv(p.y, cell.y, inv.y)) * cell;
      p = q - movesOffset(moves, retroFeatures(origin), origin / rp.resolution, cell.y, rp.resolution);
    }
  }

  let row = retroFloorDiv(p.y, cell.y, inv.y);
  if (row < 0.0 || row > counts.y - 1.0) { return paper; }
  let shift = retroShiftOf(row);
  let col = retroFloorDiv(p.x - shift, cell.x, inv.x);
  if (col < 0.0 || col > counts.x - 1.0) { return paper; }

  let texel = vec2i(i32(col), i32(row));
  let info = textureLoad(cells_tex, texel, 0);
  let zone = info.x;
  if (zone < 0.5 || info.z <= 0.08) { return paper; }
  let cellRgb = textureLoad(rgb_tex, texel, 0);

  var s = 1.0;
  if (movesActive(moves)) {
    let origin = vec2f(col * cell.x + shift, row * cell.y);
    s = 1.6 * movesSizeFactor(moves, retroFeatures(origin), 0.625, origin / rp.resolution);
  }
  let alphaFactor = min(1.0, s);

  var gapAlpha = 1.0;
  var gapScale = 1.0;
  var reveal = 1.0;
  var inkPoint = -1.0;
  if (fieldActive(field)) {
    let gap = fieldGapFactors(field, info.w);
    gapAlpha = gap.x;
    gapScale = gap.y;
    let centre = vec2f((col + 0.5) * cell.x, (row + 0.5) * cell.y) / rp.resolution;
    reveal = fieldRevealFactors(field, centre.x, centre.y, info.y, 0.0).x;
    if (gapAlpha <= 0.004 || gapScale <= 0.004 || reveal <= 0.004) { return paper; }
    if (field.f3.w > 0.5) { inkPoint = cellRgb.w; }
  }

  let markAlpha = max(paper.a, info.z) * alphaFactor * gapAlpha * reveal;
  var l = vec2f(p.x - shift - col * cell.x, p.y - row * cell.y);
  if (gapScale < 0.9999) {
    l = (l - 0.5 * cell) / gapScale + 0.5 * cell;
  }
  if (!retroZoneVisible(zone)) { return paper; }

  if (zone > 3.5) {
    let run = round(textureLoad(runs_tex, texel, 0).xy);
    let offset = (retroHashD(run.x, row, 229.0) - 0.5) * rp.marks.y;
    var x0 = shift + run.x * cell.x + offset;
    var w = max(0.0, (run.y - run.x + 1.0) * cell.x - 2.0 * offset);
    var h = cell.y * clamp(rp.marks.x, 0.3, 1.0);
    var y0 = row * cell.y + 0.5 * (cell.y - h);
    if (gapScale < 0.9999) {
      x0 = x0 + 0.5 * w * (1.0 - gapScale);
      y0 = y0 + 0.5 * h * (1.0 - gapScale);
      w = w * gapScale;
      h = h * gapScale;
    }
    if (p.x >= x0 && p.x <= x0 + w && p.y >= y0 && p.y <= y0 + h) {
      return vec4f(retroInk(1.0, s, zone, cellRgb.rgb, inkPoint), markAlpha);
    }
    return paper;
  }
  if (zone > 2.5) {
    let sub = 0.25 * cell;
    let d = vec2f(retroFloorDiv(l.x, sub.x, 4.0 * inv.x), retroFloorDiv(l.y, sub.y, 4.0 * inv.y));
    if (all(d >= vec2f(0.0)) && all(d <= vec2f(3.0)) && (i32(d.x + d.y) % 2) == 0) {
      let inner = l - d * sub;
      let far = max(vec2f(0.5 * mps), sub - 0.5 * mps);
      if (all(inner >= vec2f(0.5 * mps)) && all(inner <= far)) {
        return vec4f(retroInk(0.70, s, zone, cellRgb.rgb, inkPoint), markAlpha);
      }
    }
    return paper;
  }
  if (zone > 1.5) {
    let n = clamp(round(rp.marks.w), 2.0, 4.0);
    let loops = u32(n);
    for (var j = 1u; j <= loops; j = j + 1u) {
      for (var i = 1u; i <= loops; i = i + 1u) {
        let dot = vec2f(cell.x * f32(i) / (n + 1.0), cell.y * f32(j) / (n + 1.0));
        if (distance(l, dot) <= 0.75 * mps) {
          return vec4f(retroInk(0.55, s, zone, cellRgb.rgb, inkPoint), markAlpha);
        }
      }
    }
    let inside = all(l >= vec2f(0.5 * mps)) && all(l <= cell - 0.5 * mps);
    let edge = min(min(l.x, cell.x - l.x), min(l.y, cell.y - l.y));
    if (inside && edge <= mps) {
      return vec4f(retroInk(0.25, s, zone, cellRgb.rgb, inkPoint), markAlpha);
    }
    return paper;
  }
  let span = max(0.01, rp.thresholds.z - rp.thresholds.w);
  let k = (info.y - rp.thresholds.w) / span;
  let radius = max(0.4 * mps, 0.28 * cell.x * clamp(k, 0.1, 1.0)) * clamp(s, 0.0, 2.2);
  if (distance(l, 0.5 * cell) <= radius) {
    return vec4f(retroInk(1.0, s, zone, cellRgb.rgb, inkPoint), markAlpha);
  }
  return paper;
}

@fragment
fn fs_retro(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  var n = 1u;
  if (rp.hdr.y < 1.0) {
    n = u32(min(4.0, ceil(1.0 / max(rp.hdr.y, 0.25))));
  }
  var sum = vec4f(0.0);
  for (var i = 0u; i < n * n; i = i + 1u) {
    let offset = (vec2f(f32(i % n), f32(i / n)) + 0.5) / f32(n) - 0.5;
    sum = sum + retroLook(frag.xy + offset);
  }
  return sum / f32(n * n);
}

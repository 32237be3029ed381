// Pixel code analysis: the corner bands that estimate the background, the
// walk of one cell (every stride-th pixel, clamped to 0..1) with its mask
// hits, and the finish of a cell's sums into the cell and matte texels.
//! import "shared/wgsl/grid.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "fx/pixel_code/pixelCodeShared.wgsl"

struct PcSums {
  rgb: vec3f,
  lum: f32,
  alpha: f32,
  hits: f32,
  count: f32,
}

fn pcBandSide(a: AnalysisParams) -> i32 {
  return max(2, i32(a.band.x));
}

// Top left, top right, bottom left, bottom right.
fn pcCornerOrigin(k: i32, side: i32, dims: vec2i) -> vec2i {
  let right = dims.x - side;
  let bottom = dims.y - side;
  if (k == 1) { return vec2i(right, 0); }
  if (k == 2) { return vec2i(0, bottom); }
  if (k == 3) { return vec2i(right, bottom); }
  return vec2i(0, 0);
}

fn pcTexel(src: texture_2d<f32>, p: vec2i) -> vec4f {
  let last = vec2i(textureDimensions(src)) - 1;
  return clamp(textureLoad(src, clamp(p, vec2i(0), last), 0), vec4f(0.0), vec4f(1.0));
}

fn pcLum(c: vec3f) -> f32 {
  return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
}

fn pcMaskHit(a: AnalysisParams, src: texture_2d<f32>, p: vec2i, c: vec4f, bg: vec3f) -> bool {
  let code = i32(a.mask.x + 0.5);
  if (code == 0) { return true; }
  let lum = pcLum(c.rgb);
  var score = 0.0;
  if (code == 1) {
    score = lum;
  } else if (code == 2) {
    score = 1.0 - lum;
  } else if (code == 3) {
    score = 1.0 - abs(lum - 0.5) * 2.0;
  } else if (code == 4) {
    let hi = max(max(c.r, c.g), c.b);
    let lo = min(min(c.r, c.g), c.b);
    score = select(0.0, (hi - lo) / hi, hi > 0.0);
  } else if (code == 6) {
    let d = abs(pcTexel(src, p - vec2i(1, 0)).rgb - pcTexel(src, p + vec2i(1, 0)).rgb) +
      abs(pcTexel(src, p - vec2i(0, 1)).rgb - pcTexel(src, p + vec2i(0, 1)).rgb);
    score = (d.r + d.g + d.b) / 2.0;
  } else {
    score = distance(c.rgb, bg) / 1.7333;
  }
  return (score > a.mask.y) != (a.mask.z > 0.5);
}

// The pixel span [start, end) of cell `c` of side `size`, clipped to `limit`.
fn pcSpan(c: f32, size: f32, limit: i32) -> vec2i {
  let a = floor(c * size);
  let b = max(a + 1.0, ceil((c + 1.0) * size));
  return vec2i(min(i32(a), limit), min(i32(b), limit));
}

fn pcStride(a: AnalysisParams) -> i32 {
  return max(1, i32(a.band.y));
}

// Sums of walked rows [first, last) (counted in strides) of cell `cell`.
fn pcWalk(a: AnalysisParams, src: texture_2d<f32>, bg: vec3f, cell: vec2i, first: i32, last: i32) -> PcSums {
  let dims = vec2i(textureDimensions(src));
  let xs = pcSpan(f32(cell.x), a.size.z, dims.x);
  let ys = pcSpan(f32(cell.y), a.size.z, dims.y);
  let stride = pcStride(a);
  var s = PcSums(vec3f(0.0), 0.0, 0.0, 0.0, 0.0);
  for (var i = first; i < last; i = i + 1) {
    let y = ys.x + i * stride;
    if (y >= ys.y) { break; }
    for (var x = xs.x; x < xs.y; x = x + stride) {
      let p = vec2i(x, y);
      let c = pcTexel(src, p);
      s.rgb = s.rgb + c.rgb * c.a;
      s.lum = s.lum + pcLum(c.rgb) * c.a;
      s.alpha = s.alpha + c.a;
      if (pcMaskHit(a, src, p, c, bg)) { s.hits = s.hits + 1.0; }
      s.count = s.count + 1.0;
    }
  }
  return s;
}

// Walked rows of a cell: ceil(rows / stride).
fn pcWalkedRows(a: AnalysisParams, src: texture_2d<f32>, cell: vec2i) -> i32 {
  let ys = pcSpan(f32(cell.y), a.size.z, i32(textureDimensions(src).y));
  let stride = pcStride(a);
  return max(ys.y - ys.x + stride - 1, 0) / stride;
}

struct PcCell {
  @location(0) cell: vec4f,
  @location(1) matte: vec4f,
}

fn pcFinish(a: AnalysisParams, s: PcSums) -> PcCell {
  let n = max(s.count, 1.0);
  let coverage = s.alpha / n;
  let hit = s.hits / n;
  let colour = s.rgb / max(0.001, s.alpha);
  let tone = gridToneCurve(s.lum / max(0.001, s.alpha), a.tone.z, a.tone.y, a.tone.x);
  var visible = hit > 0.3;
  var alpha = coverage;
  if (a.tone.w > 0.5) {
    if (coverage < 0.98) {
      visible = coverage > 0.16;
    } else {
      alpha = clamp(hit / 0.3, 0.0, 1.0);
    }
  }
  return PcCell(roundHalf4(vec4f(colour, tone)), roundHalf4(vec4f(alpha, select(0.0, 1.0, visible), hit, coverage)));
}

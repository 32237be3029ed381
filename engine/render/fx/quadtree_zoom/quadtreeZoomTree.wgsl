// Quadtree zoom: the frame's block, the source picture and the detail of a
// box, shared by the pixel pass and the boxes pass that works every box's
// detail out once a frame into a table, level by level.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/color.wgsl"

struct QuadtreeZoomParams {
  common0: vec4f,  // brightness %, contrast %, gamma, transparent
  common1: vec4f,  // output width, height, needs edge, 0
  tree0: vec4f,    // max depth, split target, threshold, zoom
  tree1: vec4f,    // box contrast, box brightness, background image, background brightness
  tree2: vec4f,    // border width, colour theme, colour mix, min box (raster px)
  tree3: vec4f,    // max box (raster px), drift, loop phase, cycles per loop
  fg: vec4f,
  bg: vec4f,       // a = background opacity
  border: vec4f,
  hdr: vec4f,      // emissive gain, pixel scale, max box and min box in canvas px
}

@group(0) @binding(0) var<uniform> params: QuadtreeZoomParams;
@group(0) @binding(1) var src: texture_2d<f32>;
// The box table: coarse columns, coarse rows, levels held, records a row.
// Level d holds (columns x rows) << d records from row rows x (2^d - 1).
@group(0) @binding(4) var<uniform> treeTable: vec4f;

fn srcSize() -> vec2f {
  return vec2f(textureDimensions(src));
}

fn sameSize() -> bool {
  return all(srcSize() == params.common1.xy);
}

// The source texel at the rounded, clamped source point q.
fn srcTexel(q: vec2f) -> vec4f {
  return textureLoad(src, vec2i(clamp(round(q), vec2f(0.0), srcSize() - 1.0)), 0);
}

// Box limits in source pixels: (max box, min box).
fn boxLimits() -> vec2f {
  let same = sameSize();
  return vec2f(select(params.hdr.z, params.tree3.x, same), select(params.hdr.w, params.tree2.w, same));
}

// The size of a coarse box in source pixels.
fn coarseBox(maxBox: f32) -> vec2f {
  let F = srcSize();
  let grid = vec2f(max(1.0, ceil(F.x / maxBox)), max(1.0, ceil(F.y / maxBox)));
  return residualDivide2(F, grid);
}

fn toneCurve(l: f32) -> f32 {
  var v = pow(clamp(l, 0.0, 1.0), 1.0 / max(params.common0.z, 0.0001));
  v = (v - 0.5) * (1.0 + params.common0.y / 100.0) + 0.5 + params.common0.x / 100.0;
  return clamp(v, 0.0, 1.0);
}

fn blockDetail(minP: vec2f, size: vec2f) -> f32 {
  var sum = 0.0;
  var sum2 = 0.0;
  var lo = 1e9;
  var hi = -1e9;
  var steps = 0.0;
  var prev = 0.0;
  for (var k = 0; k < 36; k = k + 1) {
    let ij = vec2f(f32(k % 6), f32(k / 6));
    let l = toneCurve(relativeLuminance(srcTexel(minP + (ij + 0.5) / 6.0 * size).rgb));
    sum = sum + l;
    sum2 = sum2 + l * l;
    lo = min(lo, l);
    hi = max(hi, l);
    if (k % 6 != 0) {
      steps = steps + abs(prev - l);
    }
    prev = l;
  }
  let m = sum / 36.0;
  let r = hi - lo;
  switch i32(params.tree0.y) {
    case 1: { return steps / 30.0; }
    case 2: { return r * m; }
    case 3: { return r * (1.0 - m); }
    case 4: { return r * max(0.0, 1.0 - 2.0 * abs(m - 0.5)); }
    default: { return sqrt(max(0.0, sum2 / 36.0 - m * m)); }
  }
}

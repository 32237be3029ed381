// Contour cells: one texel per grid cell, reduced from sixteen whole-texel
// taps on a 4 x 4 lattice inside the cell: (mean of luma x alpha, mean
// alpha, saturation and warmth of the alpha-weighted mean colour). The tap
// positions go through a corrected division, so a lattice point on a texel
// boundary picks the same texel on every GPU.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/moves.wgsl"

struct CellParams {
  grid: vec4f,
  respectAlpha: f32,
  pad0: f32,
  pad1: f32,
  pad2: f32,
}

@group(0) @binding(0) var<uniform> cellParams: CellParams;
@group(0) @binding(1) var src: texture_2d<f32>;

// v / d as v * (1 / d) plus one fused correction.
fn cellsDivide(v: f32, d: f32) -> f32 {
  let r = 1.0 / d;
  let q = v * r;
  return exact_fma(exact_fma(-q, d, v), r, q);
}

@fragment
fn fs_cells(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let grid = cellParams.grid;
  let cell = floor(frag.xy);
  let last = vec2i(textureDimensions(src)) - 1;
  var xs: array<i32, 4>;
  var ys: array<i32, 4>;
  for (var k = 0; k < 4; k = k + 1) {
    let sub = (f32(k) + 0.5) * 0.25;
    xs[k] = clamp(i32(floor(cellsDivide(cell.x + sub, grid.z) * grid.x)), 0, last.x);
    ys[k] = clamp(i32(floor(cellsDivide(cell.y + sub, grid.w) * grid.y)), 0, last.y);
  }
  var luma = 0.0;
  var alpha = 0.0;
  var rgb = vec3f(0.0);
  for (var sy = 0; sy < 4; sy = sy + 1) {
    for (var sx = 0; sx < 4; sx = sx + 1) {
      let t = textureLoad(src, vec2i(xs[sx], ys[sy]), 0);
      let a = select(1.0, t.a, cellParams.respectAlpha > 0.5);
      luma = luma + (t.r * 0.2126 + t.g * 0.7152 + t.b * 0.0722) * a;
      alpha = alpha + a;
      rgb = rgb + t.rgb * a;
    }
  }
  let f = movesFeatures(rgb / 16.0, 0.0);
  return vec4f(luma / 16.0, alpha / 16.0, f.y, f.z);
}

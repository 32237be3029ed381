// Ascii, cell reduction: one texel per cell of the grid, the mean of 4 x 4
// bilinear taps over the reduced cell it belongs to. Taps read texels with
// textureLoad and weights quantised to 1/256 (ties to even), every sample
// and the mean rounded to binary16, so no device filters differently.
//! import "shared/wgsl/asciiTone.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "shared/wgsl/divide.wgsl"

struct ReduceParams {
  counts: vec2f,
  taps: f32,
  reserved: f32,
  raster: vec2f,
}

@group(0) @binding(0) var<uniform> reduce: ReduceParams;
@group(0) @binding(1) var src: texture_2d<f32>;

fn cellsTexel(p: vec2i, last: vec2i) -> vec4f {
  return textureLoad(src, clamp(p, vec2i(0), last), 0);
}

fn cellsTap(uv: vec2f) -> vec4f {
  let dim = vec2f(textureDimensions(src));
  let last = vec2i(dim) - 1;
  let point = clamp(uv * dim - 0.5, vec2f(0.0), dim - 1.0);
  let o = floor(point);
  let f = round((point - o) * 256.0) / 256.0;
  let i = vec2i(o);
  let a = cellsTexel(i, last);
  let b = cellsTexel(i + vec2i(1, 0), last);
  let c = cellsTexel(i + vec2i(0, 1), last);
  let d = cellsTexel(i + vec2i(1, 1), last);
  let top = a * (1.0 - f.x) + b * f.x;
  let bottom = c * (1.0 - f.x) + d * f.x;
  return roundHalf4(top * (1.0 - f.y) + bottom * f.y);
}

@fragment
fn fs_cells(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let counts = max(reduce.counts, vec2f(1.0));
  let index = floor(residualDivide2(frag.xy, reduce.raster) * counts);
  let taps = u32(min(max(reduce.taps, 1.0), 4.0));
  let size = residualDivide2(vec2f(1.0), counts);
  let stride = residualDivide2(size, vec2f(f32(taps)));
  let centre = (index + 0.5) * size;
  let origin = centre - size / 2.0 + stride / 2.0;
  var sum = vec4f(0.0);
  for (var y = 0u; y < taps; y = y + 1u) {
    for (var x = 0u; x < taps; x = x + 1u) {
      sum = sum + cellsTap(origin + vec2f(f32(x), f32(y)) * stride);
    }
  }
  return roundHalf4(sum / f32(taps * taps));
}

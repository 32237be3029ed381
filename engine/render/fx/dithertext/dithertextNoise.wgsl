// Exact reads shared by the dithered text programs: a corrected division,
// the cell noise, and a texel-exact bilinear read whose weights are rounded
// to 1/256, so that the CPU twin lands on the same texels and values.

//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "shared/wgsl/bayer.wgsl"

fn ditherTextDivide(v: f32, d: f32) -> f32 {
  return exact_div(v, d);
}

// fract(sin(p.x 12.9898 + p.y 78.233 + n 37.719) 43758.5453), in fused steps.
fn ditherTextNoise(p: vec2f, n: f32) -> f32 {
  let a = exact_fma(p.x, 12.9898, exact_fma(p.y, 78.233, repro_mul(n, 37.719)));
  return fract(repro_mul(reproducibleSin(a), 43758.5453));
}

fn ditherTextWeight(t: f32) -> f32 {
  return round(t * 256.0) / 256.0;
}

// Bilinear read at uv of texels loaded directly; `half` rounds each channel
// to binary16 (the source picture's reads).
fn ditherTextSample(tex: texture_2d<f32>, uv: vec2f, half: bool) -> vec4f {
  let size = vec2f(textureDimensions(tex));
  let p = clamp(uv * size - 0.5, vec2f(0.0), size - 1.0);
  let base = floor(p);
  let next = min(base + 1.0, size - 1.0);
  let w = vec2f(ditherTextWeight(p.x - base.x), ditherTextWeight(p.y - base.y));
  let a = textureLoad(tex, vec2i(base), 0);
  let b = textureLoad(tex, vec2i(vec2f(next.x, base.y)), 0);
  let c = textureLoad(tex, vec2i(vec2f(base.x, next.y)), 0);
  let d = textureLoad(tex, vec2i(next), 0);
  let top = a + (b - a) * w.x;
  let bottom = c + (d - c) * w.x;
  let v = top + (bottom - top) * w.y;
  if (half) {
    return round_half4(v);
  }
  return v;
}

// Bayer thresholds in 0..1 of sizes 2, 4 and 8 (codes 0, 1, 2), from the
// bit-built ranks.
fn ditherTextBayer(code: f32, cell: vec2i) -> f32 {
  let at = vec2u(cell);
  let x = cell.x;
  let y = cell.y;
  if (code < 0.5) {
    return (f32(bayer_rank8(at & vec2u(1u)) >> 4u) + 0.5) / 4.0;
  }
  let r4 = f32(bayer_rank4(at));
  if (code < 1.5) {
    return (r4 + 0.5) / 16.0;
  }
  let v = 4.0 * r4 + f32((y & 4) >> 1u) + f32((x & 4) >> 2u);
  return (v + 0.5) / 64.0;
}

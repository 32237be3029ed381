// Rain reveal reduce pass: the largest value of one channel of a field, by
// an atomic maximum of its bits (order-preserving for non-negative floats).
// The colour target is never read.

struct ReduceParams {
  values: vec4f,  // field width, height, channel (0 red, 1 green), maxima slot
}

@group(0) @binding(0) var<uniform> reduce: ReduceParams;
@group(0) @binding(1) var field_tex: texture_2d<f32>;
@group(0) @binding(2) var<storage, read_write> maxima: array<atomic<u32>, 4>;

@fragment
fn fs_reduce(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let p = vec2i(floor(fragPos.xy));
  if (f32(p.x) >= reduce.values.x || f32(p.y) >= reduce.values.y) { return vec4f(0.0); }
  let texel = textureLoad(field_tex, p, 0);
  let value = select(texel.r, texel.g, reduce.values.z > 0.5);
  atomicMax(&maxima[u32(reduce.values.w)], bitcast<u32>(max(value, 0.0)));
  return vec4f(0.0);
}

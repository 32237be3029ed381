// Drift lines tone histogram, one fragment per texel of the [256, rows]
// work target: every stride-th source pixel adds one to its bin of 64 by
// (r + 2g + b) of its bytes.
//! import "fx/drift_lines/driftShared.wgsl"

@group(0) @binding(0) var<uniform> params: DriftParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<storage, read_write> histogram: array<atomic<u32>, 64>;

@fragment
fn fs_histogram(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let sample = u32(fragPos.y) * 256u + u32(fragPos.x);
  if (f32(sample) >= params.work.y) { return vec4f(0.0); }
  let size = textureDimensions(src);
  let pixel = sample * u32(params.work.x);
  let at = vec2u(pixel % size.x, pixel / size.x);
  if (at.y >= size.y) { return vec4f(0.0); }
  let b = vec3u(driftBytes(textureLoad(src, vec2i(at), 0).rgb));
  let bin = min(63u, (b.r + 2u * b.g + b.b) >> 4u);
  atomicAdd(&histogram[bin], 1u);
  return vec4f(0.0);
}

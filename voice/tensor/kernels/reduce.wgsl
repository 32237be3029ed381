// Sum or mean along the middle axis of [outer, len, inner]: one invocation
// per output value, summing in order.
//! import "tensor/kernels/index.wgsl"

struct Params {
  outer: u32,
  len: u32,
  inner: u32,
  mean: u32,
  count: u32,
  pad0: u32,
  pad1: u32,
  pad2: u32,
}

@group(0) @binding(0) var<uniform> p: Params;
@group(0) @binding(1) var<storage, read> a: array<f32>;
@group(0) @binding(2) var<storage, read_write> out: array<f32>;

@compute @workgroup_size(256)
fn reduce(@builtin(global_invocation_id) gid: vec3u, @builtin(num_workgroups) nwg: vec3u) {
  let i = flat_index(gid, nwg);
  if (i >= p.count) { return; }
  let inner = i % p.inner;
  let o = i / p.inner;
  var s = 0.0;
  for (var j = 0u; j < p.len; j++) { s += a[(o * p.len + j) * p.inner + inner]; }
  out[i] = select(s, s / f32(p.len), p.mean != 0u);
}

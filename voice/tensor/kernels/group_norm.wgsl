// Group normalisation with one group per batch item, from its moments:
// y = (x - mean) / sqrt(variance + eps) * weight[c] + bias[c].
//! import "tensor/kernels/index.wgsl"

struct Params {
  count: u32,
  n: u32,          // values per item
  positions: u32,  // values per channel
  channels: u32,
  eps: f32,
  pad0: u32,
  pad1: u32,
  pad2: u32,
}

@group(0) @binding(0) var<uniform> p: Params;
@group(0) @binding(1) var<storage, read> a: array<f32>;
@group(0) @binding(2) var<storage, read> stats: array<f32>;
@group(0) @binding(3) var<storage, read> weight: array<f32>;
@group(0) @binding(4) var<storage, read> bias: array<f32>;
@group(0) @binding(5) var<storage, read_write> out: array<f32>;

@compute @workgroup_size(256)
fn group_norm(@builtin(global_invocation_id) gid: vec3u, @builtin(num_workgroups) nwg: vec3u) {
  let i0 = run_start(gid, nwg);
  if (i0 >= p.count) { return; }
  // (item, channel, position) of the run's values.
  let shape = vec4u(1u, p.count / p.n, p.channels, p.positions);
  var idx = unravel4(i0, shape);
  for (var i = i0; i < min(i0 + run, p.count); i++) {
    let g = idx.y;
    let c = idx.z;
    let inv = 1.0 / sqrt(stats[g * 2u + 1u] + p.eps);
    out[i] = (a[i] - stats[g * 2u]) * inv * weight[c] + bias[c];
    idx = next4(idx, shape);
  }
}

// Concatenation along the middle axis of [outer, a_len + b_len, inner].
//! import "tensor/kernels/index.wgsl"

struct Params {
  outer: u32,
  a_len: u32,
  b_len: u32,
  inner: u32,
  count: u32,
  pad0: u32,
  pad1: u32,
  pad2: u32,
}

@group(0) @binding(0) var<uniform> p: Params;
@group(0) @binding(1) var<storage, read> a: array<f32>;
@group(0) @binding(2) var<storage, read> b: array<f32>;
@group(0) @binding(3) var<storage, read_write> out: array<f32>;

@compute @workgroup_size(256)
fn concat(@builtin(global_invocation_id) gid: vec3u, @builtin(num_workgroups) nwg: vec3u) {
  let i = flat_index(gid, nwg);
  if (i >= p.count) { return; }
  let total = p.a_len + p.b_len;
  let inner = i % p.inner;
  let j = (i / p.inner) % total;
  let o = i / (p.inner * total);
  if (j < p.a_len) {
    out[i] = a[(o * p.a_len + j) * p.inner + inner];
  } else {
    out[i] = b[(o * p.b_len + j - p.a_len) * p.inner + inner];
  }
}

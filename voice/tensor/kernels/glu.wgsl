// GLU over one axis of [outer, 2 * half, inner]: first half times the
// sigmoid of the second.
//! import "tensor/kernels/index.wgsl"

struct Params {
  outer: u32,
  half: u32,
  inner: u32,
  count: u32,
}

@group(0) @binding(0) var<uniform> p: Params;
@group(0) @binding(1) var<storage, read> a: array<f32>;
@group(0) @binding(2) var<storage, read_write> out: array<f32>;

@compute @workgroup_size(256)
fn glu(@builtin(global_invocation_id) gid: vec3u, @builtin(num_workgroups) nwg: vec3u) {
  let i = flat_index(gid, nwg);
  if (i >= p.count) { return; }
  let inner = i % p.inner;
  let c = (i / p.inner) % p.half;
  let o = i / (p.inner * p.half);
  let first = (o * 2u * p.half + c) * p.inner + inner;
  out[i] = a[first] * sigmoid(a[first + p.half * p.inner]);
}

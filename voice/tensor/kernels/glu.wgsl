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
  let i0 = run_start(gid, nwg);
  if (i0 >= p.count) { return; }
  let shape = vec4u(1u, p.outer, p.half, p.inner);
  var idx = unravel4(i0, shape);
  for (var i = i0; i < min(i0 + run, p.count); i++) {
    let first = (idx.y * 2u * p.half + idx.z) * p.inner + idx.w;
    out[i] = a[first] * sigmoid(a[first + p.half * p.inner]);
    idx = next4(idx, shape);
  }
}

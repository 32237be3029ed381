// out[i] = a[offset + position(i) . stride]: permutes, axis swaps and slices.
//! import "tensor/kernels/index.wgsl"

struct Params {
  shape: vec4u,
  stride: vec4u,
  offset: u32,
  count: u32,
  pad0: u32,
  pad1: u32,
}

@group(0) @binding(0) var<uniform> p: Params;
@group(0) @binding(1) var<storage, read> a: array<f32>;
@group(0) @binding(2) var<storage, read_write> out: array<f32>;

@compute @workgroup_size(256)
fn gather(@builtin(global_invocation_id) gid: vec3u, @builtin(num_workgroups) nwg: vec3u) {
  let i0 = run_start(gid, nwg);
  if (i0 >= p.count) { return; }
  var idx = unravel4(i0, p.shape);
  for (var i = i0; i < min(i0 + run, p.count); i++) {
    out[i] = a[p.offset + dot(idx, p.stride)];
    idx = next4(idx, p.shape);
  }
}

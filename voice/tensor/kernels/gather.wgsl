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
  let i = flat_index(gid, nwg);
  if (i >= p.count) { return; }
  out[i] = a[p.offset + dot(unravel4(i, p.shape), p.stride)];
}

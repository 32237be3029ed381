// Embedding lookup: out[r, c] = table[rows[r], c] for a table of `width` columns.
//! import "tensor/kernels/index.wgsl"

struct Params {
  width: u32,
  count: u32,
  pad0: u32,
  pad1: u32,
}

@group(0) @binding(0) var<uniform> p: Params;
@group(0) @binding(1) var<storage, read> table: array<f32>;
@group(0) @binding(2) var<storage, read> rows: array<u32>;
@group(0) @binding(3) var<storage, read_write> out: array<f32>;

@compute @workgroup_size(256)
fn embedding(@builtin(global_invocation_id) gid: vec3u, @builtin(num_workgroups) nwg: vec3u) {
  let i = flat_index(gid, nwg);
  if (i >= p.count) { return; }
  out[i] = table[rows[i / p.width] * p.width + i % p.width];
}

// out = a (op) b over a rank-4 shape; a stride of 0 broadcasts an axis. A
// run of values per invocation.
//! import "tensor/kernels/index.wgsl"

struct Params {
  shape: vec4u,
  a_stride: vec4u,
  b_stride: vec4u,
  count: u32,
  op: u32,  // 0 sum, 1 difference, 2 product, 3 quotient
  pad0: u32,
  pad1: u32,
}

@group(0) @binding(0) var<uniform> p: Params;
@group(0) @binding(1) var<storage, read> a: array<f32>;
@group(0) @binding(2) var<storage, read> b: array<f32>;
@group(0) @binding(3) var<storage, read_write> out: array<f32>;

@compute @workgroup_size(256)
fn binary(@builtin(global_invocation_id) gid: vec3u, @builtin(num_workgroups) nwg: vec3u) {
  let i0 = run_start(gid, nwg);
  if (i0 >= p.count) { return; }
  var idx = unravel4(i0, p.shape);
  for (var r = 0u; r < run; r++) {
    let i = i0 + r;
    if (i >= p.count) { break; }
    let x = a[dot(idx, p.a_stride)];
    let y = b[dot(idx, p.b_stride)];
    var v = x + y;
    if (p.op == 1u) { v = x - y; }
    if (p.op == 2u) { v = x * y; }
    if (p.op == 3u) { v = x / y; }
    out[i] = v;
    idx = next4(idx, p.shape);
  }
}

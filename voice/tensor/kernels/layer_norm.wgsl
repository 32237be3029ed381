// Layer normalisation over the last axis: one workgroup per row of `dim`
// values, mean and biased variance, then weight and bias per column.

struct Params {
  rows: u32,
  dim: u32,
  eps: f32,
  pad0: u32,
}

@group(0) @binding(0) var<uniform> p: Params;
@group(0) @binding(1) var<storage, read> a: array<f32>;
@group(0) @binding(2) var<storage, read> weight: array<f32>;
@group(0) @binding(3) var<storage, read> bias: array<f32>;
@group(0) @binding(4) var<storage, read_write> out: array<f32>;

var<workgroup> partial: array<f32, 64>;

fn row_sum(lid: u32, v: f32) -> f32 {
  partial[lid] = v;
  workgroupBarrier();
  for (var s = 32u; s > 0u; s = s / 2u) {
    if (lid < s) { partial[lid] += partial[lid + s]; }
    workgroupBarrier();
  }
  let total = partial[0];
  workgroupBarrier();
  return total;
}

@compute @workgroup_size(64)
fn layer_norm(@builtin(workgroup_id) wid: vec3u, @builtin(num_workgroups) nwg: vec3u,
              @builtin(local_invocation_index) lid: u32) {
  let row = wid.x + wid.y * nwg.x;
  if (row >= p.rows) { return; }
  let base = row * p.dim;
  var s = 0.0;
  for (var j = lid; j < p.dim; j += 64u) { s += a[base + j]; }
  let mean = row_sum(lid, s) / f32(p.dim);
  var d = 0.0;
  for (var j = lid; j < p.dim; j += 64u) {
    let e = a[base + j] - mean;
    d += e * e;
  }
  let inv = 1.0 / sqrt(row_sum(lid, d) / f32(p.dim) + p.eps);
  for (var j = lid; j < p.dim; j += 64u) { out[base + j] = (a[base + j] - mean) * inv * weight[j] + bias[j]; }
}

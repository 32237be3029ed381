// The softmax numerators of rows of attention scores, in place: each row of
// `n` scores s becomes exp(scale (s - max s)), and the row's sum of them is
// written to `sums` (the value product divides by it). One row per
// invocation, so no workgroup memory or barriers.

struct Params {
  rows: u32,
  n: u32,
  scale: f32,
  pad0: u32,
}

@group(0) @binding(0) var<uniform> p: Params;
@group(0) @binding(1) var<storage, read_write> s: array<f32>;
@group(0) @binding(2) var<storage, read_write> sums: array<f32>;

@compute @workgroup_size(64)
fn softmax(@builtin(global_invocation_id) gid: vec3u, @builtin(num_workgroups) nwg: vec3u) {
  let row = gid.x + gid.y * nwg.x * 64u;
  if (row >= p.rows) { return; }
  let base = row * p.n;
  var best = -3.0e38;
  for (var j = 0u; j < p.n; j++) { best = max(best, s[base + j]); }
  var total = 0.0;
  for (var j = 0u; j < p.n; j++) {
    let e = exp((s[base + j] - best) * p.scale);
    s[base + j] = e;
    total += e;
  }
  sums[row] = total;
}

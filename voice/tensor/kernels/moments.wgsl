// Mean and biased variance of each group of `n` consecutive values, in two
// steps: per chunk of 4096 values its count, mean and sum of squared
// deviations; then per group the chunks combined (Chan's formula).

struct Params {
  n: u32,
  chunks: u32,
  groups: u32,
  pad0: u32,
}

@group(0) @binding(0) var<uniform> p: Params;
@group(0) @binding(1) var<storage, read> a: array<f32>;
@group(0) @binding(2) var<storage, read_write> out: array<f32>;

const chunk = 4096u;
var<workgroup> partial: array<f32, 256>;

fn workgroup_sum(lid: u32, v: f32) -> f32 {
  partial[lid] = v;
  workgroupBarrier();
  for (var s = 128u; s > 0u; s = s / 2u) {
    if (lid < s) { partial[lid] += partial[lid + s]; }
    workgroupBarrier();
  }
  let total = partial[0];
  workgroupBarrier();
  return total;
}

// Workgroup (chunk, group); writes [groups, chunks, 3].
@compute @workgroup_size(256)
fn moments_chunks(@builtin(workgroup_id) wid: vec3u, @builtin(local_invocation_index) lid: u32) {
  let begin = wid.x * chunk;
  let end = min(begin + chunk, p.n);
  let base = wid.y * p.n;
  var s = 0.0;
  for (var j = begin + lid; j < end; j += 256u) { s += a[base + j]; }
  let count = f32(end - begin);
  let mean = workgroup_sum(lid, s) / count;
  var d = 0.0;
  for (var j = begin + lid; j < end; j += 256u) {
    let e = a[base + j] - mean;
    d += e * e;
  }
  let m2 = workgroup_sum(lid, d);
  if (lid == 0u) {
    let at = (wid.y * p.chunks + wid.x) * 3u;
    out[at] = count;
    out[at + 1u] = mean;
    out[at + 2u] = m2;
  }
}

// One invocation per group; writes [groups, 2]: mean, biased variance.
@compute @workgroup_size(64)
fn moments_combine(@builtin(global_invocation_id) gid: vec3u) {
  let g = gid.x;
  if (g >= p.groups) { return; }
  var count = 0.0;
  var mean = 0.0;
  var m2 = 0.0;
  for (var c = 0u; c < p.chunks; c++) {
    let at = (g * p.chunks + c) * 3u;
    let nb = a[at];
    let delta = a[at + 1u] - mean;
    let total = count + nb;
    mean += delta * nb / total;
    m2 += a[at + 2u] + delta * delta * count * nb / total;
    count = total;
  }
  out[g * 2u] = mean;
  out[g * 2u + 1u] = m2 / count;
}

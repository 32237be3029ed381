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
const lanes = 64u;
var<workgroup> part_count: array<f32, lanes>;
var<workgroup> part_mean: array<f32, lanes>;
var<workgroup> part_m2: array<f32, lanes>;

// Workgroup (chunk, group); writes [groups, chunks, 3]. Each invocation
// takes a run of the chunk (Welford's update), then the first combines the
// runs: one barrier, so cheap on CPU rasterizers.
@compute @workgroup_size(lanes)
fn moments_chunks(@builtin(workgroup_id) wid: vec3u, @builtin(local_invocation_index) lid: u32) {
  let begin = wid.x * chunk;
  let end = min(begin + chunk, p.n);
  let base = wid.y * p.n;
  let lo = min(begin + lid * (chunk / lanes), end);
  let hi = min(lo + chunk / lanes, end);
  var count = 0.0;
  var mean = 0.0;
  var m2 = 0.0;
  for (var j = lo; j < hi; j++) {
    let x = a[base + j];
    count += 1.0;
    let delta = x - mean;
    mean += delta / count;
    m2 += delta * (x - mean);
  }
  part_count[lid] = count;
  part_mean[lid] = mean;
  part_m2[lid] = m2;
  workgroupBarrier();
  if (lid == 0u) {
    var n = 0.0;
    var m = 0.0;
    var s = 0.0;
    for (var l = 0u; l < lanes; l++) {
      let nb = part_count[l];
      if (nb > 0.0) {
        let delta = part_mean[l] - m;
        let total = n + nb;
        m += delta * nb / total;
        s += part_m2[l] + delta * delta * n * nb / total;
        n = total;
      }
    }
    let at = (wid.y * p.chunks + wid.x) * 3u;
    out[at] = n;
    out[at + 1u] = m;
    out[at + 2u] = s;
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

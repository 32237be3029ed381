// Scaled dot-product attention of `heads` heads of `head_dim` channels
// (at most 64), without a mask: q [nq, dim], k and v [nk, dim] per batch
// item, out [nq, dim]. A workgroup takes 64 queries of one head and walks
// the keys in tiles of 32 staged in workgroup memory, with an online
// softmax, so the score matrix never exists.

struct Params {
  nq: u32,
  nk: u32,
  dim: u32,
  head_dim: u32,
  scale: f32,
  pad0: u32,
  pad1: u32,
  pad2: u32,
}

@group(0) @binding(0) var<uniform> p: Params;
@group(0) @binding(1) var<storage, read> q: array<f32>;
@group(0) @binding(2) var<storage, read> k: array<f32>;
@group(0) @binding(3) var<storage, read> v: array<f32>;
@group(0) @binding(4) var<storage, read_write> out: array<f32>;

const tile = 32u;
var<workgroup> tk: array<f32, 2048>;  // tile x 64
var<workgroup> tv: array<f32, 2048>;

@compute @workgroup_size(64)
fn attention(@builtin(workgroup_id) wid: vec3u, @builtin(local_invocation_index) lid: u32) {
  let hd = p.head_dim;
  let head = wid.y;
  let query = wid.x * 64u + lid;
  let live = query < p.nq;
  let qrow = min(query, p.nq - 1u);
  let q_base = (wid.z * p.nq + qrow) * p.dim + head * hd;
  let kv_base = wid.z * p.nk * p.dim + head * hd;
  var qv: array<f32, 64>;
  for (var c = 0u; c < hd; c++) { qv[c] = q[q_base + c]; }
  var acc: array<f32, 64>;
  var best = -3.0e38;
  var total = 0.0;
  for (var k0 = 0u; k0 < p.nk; k0 += tile) {
    let count = min(tile, p.nk - k0);
    for (var e = lid; e < count * hd; e += 64u) {
      let j = e / hd;
      let c = e % hd;
      let at = kv_base + (k0 + j) * p.dim + c;
      tk[j * 64u + c] = k[at];
      tv[j * 64u + c] = v[at];
    }
    workgroupBarrier();
    var s: array<f32, 32>;
    var tile_best = best;
    for (var j = 0u; j < count; j++) {
      var d = 0.0;
      for (var c = 0u; c < hd; c++) { d += qv[c] * tk[j * 64u + c]; }
      s[j] = d * p.scale;
      tile_best = max(tile_best, s[j]);
    }
    let correction = exp(best - tile_best);
    total *= correction;
    for (var c = 0u; c < hd; c++) { acc[c] *= correction; }
    for (var j = 0u; j < count; j++) {
      let w = exp(s[j] - tile_best);
      total += w;
      for (var c = 0u; c < hd; c++) { acc[c] += w * tv[j * 64u + c]; }
    }
    best = tile_best;
    workgroupBarrier();
  }
  if (live) {
    let o = (wid.z * p.nq + query) * p.dim + head * hd;
    for (var c = 0u; c < hd; c++) { out[o + c] = acc[c] / total; }
  }
}

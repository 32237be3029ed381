// Scaled dot-product attention of `heads` heads of `head_dim` channels
// (at most 64), without a mask: q [nq, dim], k and v [nk, dim] per batch
// item, out [nq, dim]. A workgroup takes 64 queries of one head and walks
// the keys in tiles of 32 staged in workgroup memory, with an online
// softmax, so the score matrix never exists: scale, softmax and the value
// product in one pass. Heads are padded with zeros to 64 channels so that
// every loop has a constant bound and the per-query rows stay in registers.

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
const quads = 16u;  // 64 channels as vec4s
var<workgroup> tk: array<vec4f, 512>;  // tile x quads
var<workgroup> tv: array<vec4f, 512>;

@compute @workgroup_size(64)
fn attention(@builtin(workgroup_id) wid: vec3u, @builtin(local_invocation_index) lid: u32) {
  let hd = p.head_dim;
  let head = wid.y;
  let query = wid.x * 64u + lid;
  let live = query < p.nq;
  let qrow = min(query, p.nq - 1u);
  let q_base = (wid.z * p.nq + qrow) * p.dim + head * hd;
  let kv_base = wid.z * p.nk * p.dim + head * hd;
  var qv: array<vec4f, quads>;
  for (var c = 0u; c < quads; c++) {
    var e = vec4f(0.0);
    for (var i = 0u; i < 4u; i++) {
      if (c * 4u + i < hd) { e[i] = q[q_base + c * 4u + i]; }
    }
    qv[c] = e * p.scale;
  }
  var acc: array<vec4f, quads>;
  var best = -3.0e38;
  var total = 0.0;
  for (var k0 = 0u; k0 < p.nk; k0 += tile) {
    let count = min(tile, p.nk - k0);
    for (var e = lid; e < tile * 64u; e += 64u) {
      let j = e / 64u;
      let c = e % 64u;
      var kv = 0.0;
      var vv = 0.0;
      if (j < count && c < hd) {
        let at = kv_base + (k0 + j) * p.dim + c;
        kv = k[at];
        vv = v[at];
      }
      tk[j * quads + c / 4u][c % 4u] = kv;
      tv[j * quads + c / 4u][c % 4u] = vv;
    }
    workgroupBarrier();
    var s: array<f32, tile>;
    var tile_best = best;
    for (var j = 0u; j < tile; j++) {
      var d = vec4f(0.0);
      for (var c = 0u; c < quads; c++) { d = fma(qv[c], tk[j * quads + c], d); }
      s[j] = select(-3.0e38, d.x + d.y + d.z + d.w, j < count);
      tile_best = max(tile_best, s[j]);
    }
    let correction = exp(best - tile_best);
    total *= correction;
    for (var c = 0u; c < quads; c++) { acc[c] *= correction; }
    for (var j = 0u; j < tile; j++) {
      let w = select(0.0, exp(s[j] - tile_best), j < count);
      total += w;
      for (var c = 0u; c < quads; c++) { acc[c] = fma(vec4f(w), tv[j * quads + c], acc[c]); }
    }
    best = tile_best;
    workgroupBarrier();
  }
  if (live) {
    let o = (wid.z * p.nq + query) * p.dim + head * hd;
    for (var c = 0u; c < quads; c++) {
      let r = acc[c] / total;
      for (var i = 0u; i < 4u; i++) {
        if (c * 4u + i < hd) { out[o + c * 4u + i] = r[i]; }
      }
    }
  }
}

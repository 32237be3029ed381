// Scaled dot-product attention of `heads` heads of `head_dim` channels
// (a multiple of 4, at most 64), without a mask: q [nq, dim], k and v [nk, dim] per batch
// item, out [nq, dim]. An invocation takes one query of one head and walks
// the keys in tiles of 32 with an online softmax, so the score matrix never
// exists: scale, softmax and the value product in one pass. The keys and
// values read are the same for the whole workgroup (broadcast loads, no
// workgroup memory or barriers). Heads are padded with zeros to 64 channels
// so that every loop has a constant bound and the query row stays in
// registers.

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
@group(0) @binding(2) var<storage, read> k: array<vec4f>;
@group(0) @binding(3) var<storage, read> v: array<vec4f>;
@group(0) @binding(4) var<storage, read_write> out: array<f32>;

const tile = 32u;
const quads = 16u;  // 64 channels as vec4s

// Channels 4c to 4c + 3 of the row at vec4 `at` of k or v, zero past the head.
fn key_quad(at: u32, c: u32) -> vec4f { return select(vec4f(0.0), k[at + c], c * 4u < p.head_dim); }
fn value_quad(at: u32, c: u32) -> vec4f { return select(vec4f(0.0), v[at + c], c * 4u < p.head_dim); }

@compute @workgroup_size(64)
fn attention(@builtin(workgroup_id) wid: vec3u, @builtin(local_invocation_index) lid: u32) {
  let hd = p.head_dim;
  let head = wid.y;
  let query = wid.x * 64u + lid;
  let live = query < p.nq;
  let qrow = min(query, p.nq - 1u);
  let q_base = (wid.z * p.nq + qrow) * p.dim + head * hd;
  let kv_base = (wid.z * p.nk * p.dim + head * hd) / 4u;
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
  // Channels go in parts of four quads, so that a part of the query or of
  // the sums stays in registers while the keys of a tile go past.
  let parts = (hd + 15u) / 16u;
  for (var k0 = 0u; k0 < p.nk; k0 += tile) {
    let count = min(tile, p.nk - k0);
    let row0 = kv_base + k0 * (p.dim / 4u);
    var s: array<f32, tile>;
    for (var j = 0u; j < count; j++) { s[j] = 0.0; }
    for (var part = 0u; part < parts; part++) {
      let c = part * 4u;
      let q0 = qv[c];
      let q1 = qv[c + 1u];
      let q2 = qv[c + 2u];
      let q3 = qv[c + 3u];
      for (var j = 0u; j < count; j++) {
        let at = row0 + j * (p.dim / 4u);
        let d = q0 * key_quad(at, c) + q1 * key_quad(at, c + 1u) + q2 * key_quad(at, c + 2u) + q3 * key_quad(at, c + 3u);
        s[j] += d.x + d.y + d.z + d.w;
      }
    }
    var tile_best = best;
    for (var j = 0u; j < count; j++) { tile_best = max(tile_best, s[j]); }
    let correction = exp(best - tile_best);
    total *= correction;
    for (var j = 0u; j < count; j++) {
      s[j] = exp(s[j] - tile_best);
      total += s[j];
    }
    for (var part = 0u; part < parts; part++) {
      let c = part * 4u;
      var a0 = acc[c] * correction;
      var a1 = acc[c + 1u] * correction;
      var a2 = acc[c + 2u] * correction;
      var a3 = acc[c + 3u] * correction;
      for (var j = 0u; j < count; j++) {
        let at = row0 + j * (p.dim / 4u);
        let w = vec4f(s[j]);
        a0 = fma(w, value_quad(at, c), a0);
        a1 = fma(w, value_quad(at, c + 1u), a1);
        a2 = fma(w, value_quad(at, c + 2u), a2);
        a3 = fma(w, value_quad(at, c + 3u), a3);
      }
      acc[c] = a0;
      acc[c + 1u] = a1;
      acc[c + 2u] = a2;
      acc[c + 3u] = a3;
    }
    best = tile_best;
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

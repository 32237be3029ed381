// Batched matrix product out[b] = A[b] (m x k) * B[b] (k x n) + bias, with
// strided operands (transposed views cost nothing) and a strided output
// (columns contiguous), each from a start offset. Tiles of TM x TN
// outputs per workgroup, TK deep, staged in workgroup memory; each
// invocation computes RM x RN outputs, its rows and columns interleaved
// with its neighbours' so that adjacent invocations read adjacent values.
// The tile sizes are the tuner's candidates.

//! import "tensor/kernels/matmul_bindings.wgsl"

override TM: u32 = 64u;
override TN: u32 = 64u;
override TK: u32 = 16u;
override RM: u32 = 4u;
override RN: u32 = 4u;

// A stored k-major (ta[kk * TM + row]) so both operands are read along rows.
var<workgroup> ta: array<f32, TM * TK>;
var<workgroup> tb: array<f32, TK * TN>;

@compute @workgroup_size(TN / RN, TM / RM)
fn matmul(@builtin(workgroup_id) wid: vec3u, @builtin(local_invocation_id) lid: vec3u) {
  let wx = TN / RN;
  let wy = TM / RM;
  let threads = wx * wy;
  let t = lid.y * wx + lid.x;
  let row0 = wid.y * TM;
  let col0 = wid.x * TN;
  let a_base = p.a_offset + wid.z * p.a_batch;
  let b_base = p.b_offset + wid.z * p.b_batch;
  var acc: array<f32, 64>;
  for (var k0 = 0u; k0 < p.k; k0 += TK) {
    for (var e = t; e < TM * TK; e += threads) {
      let r = row0 + e / TK;
      let c = k0 + e % TK;
      var v = 0.0;
      if (r < p.m && c < p.k) { v = a[a_base + r * p.a_row + c * p.a_col]; }
      ta[(e % TK) * TM + e / TK] = v;
    }
    for (var e = t; e < TK * TN; e += threads) {
      let r = k0 + e / TN;
      let c = col0 + e % TN;
      var v = 0.0;
      if (r < p.k && c < p.n) { v = b[b_base + r * p.b_row + c * p.b_col]; }
      tb[e] = v;
    }
    workgroupBarrier();
    for (var kk = 0u; kk < TK; kk++) {
      var av: array<f32, 8>;
      for (var i = 0u; i < RM; i++) { av[i] = ta[kk * TM + i * wy + lid.y]; }
      for (var j = 0u; j < RN; j++) {
        let bv = tb[kk * TN + j * wx + lid.x];
        for (var i = 0u; i < RM; i++) { acc[i * RN + j] = fma(av[i], bv, acc[i * RN + j]); }
      }
    }
    workgroupBarrier();
  }
  for (var i = 0u; i < RM; i++) {
    let r = row0 + i * wy + lid.y;
    for (var j = 0u; j < RN; j++) {
      let c = col0 + j * wx + lid.x;
      if (r < p.m && c < p.n) {
        var v = acc[i * RN + j];
        if (p.bias == 1u) { v += bias[c]; }
        if (p.bias == 2u) { v += bias[r]; }
        if (p.bias == 3u) { v /= bias[wid.z * p.m + r]; }
        out[p.out_offset + wid.z * p.out_batch + r * p.out_row + c] = v;
      }
    }
  }
}

// `matmul_direct`: the same product for CPU rasterizers: no workgroup
// memory and no barriers. Every invocation of a workgroup takes all TM rows
// of the tile and RN columns, interleaved with its neighbours'; the rows'
// values are the same for the whole workgroup (one broadcast load each) and
// the columns' are adjacent across invocations. The caches do the staging.
@compute @workgroup_size(TN / RN)
fn matmul_direct(@builtin(workgroup_id) wid: vec3u, @builtin(local_invocation_index) lid: u32) {
  _ = TK;
  _ = RM;
  let wx = TN / RN;
  let row0 = wid.y * TM;
  let col0 = wid.x * TN + lid;
  var arow: array<u32, 16>;
  for (var i = 0u; i < TM; i++) { arow[i] = p.a_offset + wid.z * p.a_batch + min(row0 + i, p.m - 1u) * p.a_row; }
  var bcol: array<u32, 8>;
  for (var j = 0u; j < RN; j++) { bcol[j] = p.b_offset + wid.z * p.b_batch + min(col0 + j * wx, p.n - 1u) * p.b_col; }
  var acc: array<f32, 128>;
  for (var kk = 0u; kk < p.k; kk++) {
    var bv: array<f32, 8>;
    for (var j = 0u; j < RN; j++) { bv[j] = b[bcol[j] + kk * p.b_row]; }
    for (var i = 0u; i < TM; i++) {
      let av = a[arow[i] + kk * p.a_col];
      for (var j = 0u; j < RN; j++) { acc[i * RN + j] = fma(av, bv[j], acc[i * RN + j]); }
    }
  }
  for (var i = 0u; i < TM; i++) {
    let r = row0 + i;
    for (var j = 0u; j < RN; j++) {
      let c = col0 + j * wx;
      if (r < p.m && c < p.n) {
        var v = acc[i * RN + j];
        if (p.bias == 1u) { v += bias[c]; }
        if (p.bias == 2u) { v += bias[r]; }
        if (p.bias == 3u) { v /= bias[wid.z * p.m + r]; }
        out[p.out_offset + wid.z * p.out_batch + r * p.out_row + c] = v;
      }
    }
  }
}

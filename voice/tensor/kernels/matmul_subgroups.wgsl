// `matmul_subgroups`: `matmul_direct` (matmul.wgsl) on devices with
// subgroups of at least 8 invocations. Where every invocation would load
// the same row value (a gather of one address on a CPU rasterizer), each
// invocation of a subgroup loads the value of another row and the others
// take it by a broadcast: one load per 8 rows. The same multiply-adds in
// the same order as `matmul_direct`. A subgroup without all of lanes 0 to
// 7 active (subgroups need not be full) loads its rows plainly instead.
enable subgroups;
//! import "tensor/kernels/matmul_bindings.wgsl"
//! import "tensor/kernels/spread8.wgsl"

override TM: u32 = 16u;
override TN: u32 = 128u;
override TK: u32 = 1u;
override RM: u32 = 16u;
override RN: u32 = 8u;

@compute @workgroup_size(TN / RN)
fn matmul_subgroups(@builtin(workgroup_id) wid: vec3u, @builtin(local_invocation_index) lid: u32,
                    @builtin(subgroup_invocation_id) lane: u32) {
  _ = TK;
  _ = RM;
  // Whether every lane the broadcasts read from is active.
  let full = (subgroupBallot(true).x & 0xffu) == 0xffu;
  let wx = TN / RN;
  let row0 = wid.y * TM;
  let col0 = wid.x * TN + lid;
  let base = p.a_offset + wid.z * p.a_batch;
  // This invocation's rows to load: lane % 8 and 8 more.
  let lo = base + min(row0 + lane % 8u, p.m - 1u) * p.a_row;
  let hi = base + min(row0 + 8u + lane % 8u, p.m - 1u) * p.a_row;
  var bcol: array<u32, 8>;
  for (var j = 0u; j < RN; j++) { bcol[j] = p.b_offset + wid.z * p.b_batch + min(col0 + j * wx, p.n - 1u) * p.b_col; }
  var acc: array<f32, 128>;
  for (var kk = 0u; kk < p.k; kk++) {
    var bv: array<f32, 8>;
    for (var j = 0u; j < RN; j++) { bv[j] = b[bcol[j] + kk * p.b_row]; }
    var first = spread8(a[lo + kk * p.a_col]);
    if (!full) {
      for (var i = 0u; i < 8u; i++) { first[i] = a[base + min(row0 + i, p.m - 1u) * p.a_row + kk * p.a_col]; }
    }
    for (var i = 0u; i < min(TM, 8u); i++) {
      for (var j = 0u; j < RN; j++) { acc[i * RN + j] = fma(first[i], bv[j], acc[i * RN + j]); }
    }
    if (TM > 8u) {
      var second = spread8(a[hi + kk * p.a_col]);
      if (!full) {
        for (var i = 0u; i < 8u; i++) { second[i] = a[base + min(row0 + 8u + i, p.m - 1u) * p.a_row + kk * p.a_col]; }
      }
      for (var i = 8u; i < TM; i++) {
        for (var j = 0u; j < RN; j++) { acc[i * RN + j] = fma(second[i - 8u], bv[j], acc[i * RN + j]); }
      }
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

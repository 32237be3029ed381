// `conv_subgroups`: `conv_direct` (conv.wgsl) on devices with subgroups of
// at least 8 invocations: each invocation of a subgroup loads the weight of
// another output channel and the others take it by a broadcast, one load
// per 8 channels instead of one (a gather of one address on a CPU
// rasterizer) per channel. The same multiply-adds as `conv_direct`, taken
// by kernel position first (a different order of the same sums). A
// subgroup without all of lanes 0 to 7 active (subgroups need not be full)
// loads its weights plainly instead.
enable subgroups;
//! import "tensor/kernels/conv_bindings.wgsl"
//! import "tensor/kernels/spread8.wgsl"

override TM: u32 = 16u;
override TN: u32 = 128u;
override TK: u32 = 1u;
override RM: u32 = 16u;
override RN: u32 = 8u;

@compute @workgroup_size(TN / RN)
fn conv_subgroups(@builtin(workgroup_id) wid: vec3u, @builtin(num_workgroups) nwg: vec3u,
                  @builtin(local_invocation_index) lid: u32, @builtin(subgroup_invocation_id) lane: u32) {
  _ = TK;
  _ = RM;
  // Whether every lane the broadcasts read from is active.
  let full = (subgroupBallot(true).x & 0xffu) == 0xffu;
  let wx = TN / RN;
  let m = p.cout;
  let plane = p.oh * p.ow;
  let n = p.items * plane;
  let taps = p.kh * p.kw;
  let k = p.cin * taps;
  let row0 = wid.x * TM;
  let col0 = (wid.y + wid.z * nwg.y) * TN + lid;
  // This invocation's output channels to load: lane % 8 and 8 more.
  let lo = min(row0 + lane % 8u, m - 1u) * k;
  let hi = min(row0 + 8u + lane % 8u, m - 1u) * k;
  var base: array<u32, 8>;  // the position's item
  var y0: array<i32, 8>;
  var x0: array<i32, 8>;
  for (var j = 0u; j < RN; j++) {
    let c = min(col0 + j * wx, n - 1u);
    let rest = c % plane;
    base[j] = (c / plane) * p.cin * p.h * p.w;
    y0[j] = i32((rest / p.ow) * p.sh) - i32(p.ph);
    x0[j] = i32((rest % p.ow) * p.sw) - i32(p.pw);
  }
  var acc: array<f32, 128>;
  // Taps by kernel position, then input channel: a position's input
  // offsets and padding are worked out once per kernel position.
  let in_plane = p.h * p.w;
  for (var ky = 0u; ky < p.kh; ky++) {
    for (var kx = 0u; kx < p.kw; kx++) {
      var at: array<u32, 8>;
      var inside: array<bool, 8>;
      for (var j = 0u; j < RN; j++) {
        let y = y0[j] + i32(ky * p.dh);
        let xx = x0[j] + i32(kx * p.dw);
        inside[j] = y >= 0 && y < i32(p.h) && xx >= 0 && xx < i32(p.w);
        at[j] = base[j] + u32(max(y, 0)) * p.w + u32(max(xx, 0));
      }
      for (var ci = 0u; ci < p.cin; ci++) {
        var xv: array<f32, 8>;
        for (var j = 0u; j < RN; j++) { xv[j] = select(0.0, x[min(at[j] + ci * in_plane, arrayLength(&x) - 1u)], inside[j]); }
        let tap = (ci * p.kh + ky) * p.kw + kx;
        var first = spread8(weight[lo + tap]);
        if (!full) {
          for (var i = 0u; i < 8u; i++) { first[i] = weight[min(row0 + i, m - 1u) * k + tap]; }
        }
        for (var i = 0u; i < min(TM, 8u); i++) {
          for (var j = 0u; j < RN; j++) { acc[i * RN + j] = fma(first[i], xv[j], acc[i * RN + j]); }
        }
        if (TM > 8u) {
          var second = spread8(weight[hi + tap]);
          if (!full) {
            for (var i = 0u; i < 8u; i++) { second[i] = weight[min(row0 + 8u + i, m - 1u) * k + tap]; }
          }
          for (var i = 8u; i < TM; i++) {
            for (var j = 0u; j < RN; j++) { acc[i * RN + j] = fma(second[i - 8u], xv[j], acc[i * RN + j]); }
          }
        }
      }
    }
  }
  for (var i = 0u; i < TM; i++) {
    let r = row0 + i;
    for (var j = 0u; j < RN; j++) {
      let c = col0 + j * wx;
      put(r, c, acc[i * RN + j]);
    }
  }
}

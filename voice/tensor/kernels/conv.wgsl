// 2-D convolution as an implicit matrix product: rows are output channels,
// columns the (item, y, x) output positions, depth the (input channel, ky,
// kx) taps; zero padding outside the input. Tiled like the matrix product,
// with the same interleaved RM x RN blocks per invocation.

//! import "tensor/kernels/conv_bindings.wgsl"

override TM: u32 = 64u;
override TN: u32 = 64u;
override TK: u32 = 16u;
override RM: u32 = 4u;
override RN: u32 = 4u;

var<workgroup> ta: array<f32, TM * TK>;
var<workgroup> tb: array<f32, TK * TN>;

fn input_at(k: u32, col: u32) -> f32 {
  let taps = p.kh * p.kw;
  let ci = k / taps;
  let ky = (k % taps) / p.kw;
  let kx = k % p.kw;
  let plane = p.oh * p.ow;
  let item = col / plane;
  let oy = (col % plane) / p.ow;
  let ox = col % p.ow;
  let y = i32(oy * p.sh + ky * p.dh) - i32(p.ph);
  let xx = i32(ox * p.sw + kx * p.dw) - i32(p.pw);
  if (y < 0 || y >= i32(p.h) || xx < 0 || xx >= i32(p.w)) { return 0.0; }
  return x[((item * p.cin + ci) * p.h + u32(y)) * p.w + u32(xx)];
}

@compute @workgroup_size(TN / RN, TM / RM)
fn conv(@builtin(workgroup_id) wid: vec3u, @builtin(num_workgroups) nwg: vec3u,
        @builtin(local_invocation_id) lid: vec3u) {
  let wx = TN / RN;
  let wy = TM / RM;
  let threads = wx * wy;
  let t = lid.y * wx + lid.x;
  let m = p.cout;
  let n = p.items * p.oh * p.ow;
  let k = p.cin * p.kh * p.kw;
  let row0 = wid.y * TM;
  let col0 = (wid.x + wid.z * nwg.x) * TN;
  var acc: array<f32, 64>;
  for (var k0 = 0u; k0 < k; k0 += TK) {
    for (var e = t; e < TM * TK; e += threads) {
      let r = row0 + e / TK;
      let c = k0 + e % TK;
      var v = 0.0;
      if (r < m && c < k) { v = weight[r * k + c]; }
      ta[(e % TK) * TM + e / TK] = v;
    }
    for (var e = t; e < TK * TN; e += threads) {
      let r = k0 + e / TN;
      let c = col0 + e % TN;
      var v = 0.0;
      if (r < k && c < n) { v = input_at(r, c); }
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
      put(r, c, acc[i * RN + j]);
    }
  }
}

// `conv_direct`: the same convolution for CPU rasterizers, laid out like
// `matmul_direct`: every invocation takes all TM output channels of the
// tile and RN output positions; a weight is one broadcast load per tap and
// the positions' coordinates are worked out once, outside the tap loops.
// Workgroups run along the channel groups first (x), then the positions.
@compute @workgroup_size(TN / RN)
fn conv_direct(@builtin(workgroup_id) wid: vec3u, @builtin(num_workgroups) nwg: vec3u,
               @builtin(local_invocation_index) lid: u32) {
  _ = TK;
  _ = RM;
  let wx = TN / RN;
  let m = p.cout;
  let plane = p.oh * p.ow;
  let n = p.items * plane;
  let taps = p.kh * p.kw;
  let k = p.cin * taps;
  let row0 = wid.x * TM;
  let col0 = (wid.y + wid.z * nwg.y) * TN + lid;
  var wrow: array<u32, 16>;
  for (var i = 0u; i < TM; i++) { wrow[i] = min(row0 + i, m - 1u) * k; }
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
  for (var ci = 0u; ci < p.cin; ci++) {
    for (var ky = 0u; ky < p.kh; ky++) {
      for (var kx = 0u; kx < p.kw; kx++) {
        let tap = (ci * p.kh + ky) * p.kw + kx;
        var xv: array<f32, 8>;
        for (var j = 0u; j < RN; j++) {
          let y = y0[j] + i32(ky * p.dh);
          let xx = x0[j] + i32(kx * p.dw);
          let inside = y >= 0 && y < i32(p.h) && xx >= 0 && xx < i32(p.w);
          let at = base[j] + (ci * p.h + u32(max(y, 0))) * p.w + u32(max(xx, 0));
          xv[j] = select(0.0, x[min(at, arrayLength(&x) - 1u)], inside);
        }
        for (var i = 0u; i < TM; i++) {
          let wv = weight[wrow[i] + tap];
          for (var j = 0u; j < RN; j++) { acc[i * RN + j] = fma(wv, xv[j], acc[i * RN + j]); }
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

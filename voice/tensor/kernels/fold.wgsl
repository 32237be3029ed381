// The gather half of a transposed 2-D convolution: `cols` holds, per item,
// the product [cout * kh * kw, h * w] of the transposed weights and the
// input; each output position sums the taps that land on it, plus the bias.
// A run of outputs per invocation; without dilation the taps that land are
// found without a test per tap.
//! import "tensor/kernels/index.wgsl"

struct Params {
  count: u32,
  cout: u32,
  h: u32,
  w: u32,
  oh: u32,
  ow: u32,
  kh: u32,
  kw: u32,
  sh: u32,
  sw: u32,
  ph: u32,
  pw: u32,
  dh: u32,
  dw: u32,
  bias: u32,
  pad0: u32,
}

@group(0) @binding(0) var<uniform> p: Params;
@group(0) @binding(1) var<storage, read> cols: array<f32>;
@group(0) @binding(2) var<storage, read> bias: array<f32>;
@group(0) @binding(3) var<storage, read_write> out: array<f32>;

// floor(a / b) for a below 2^24: the float quotient, corrected (no integer
// division, which CPU rasterizers do one lane at a time).
fn div_small(a: u32, b: u32) -> u32 {
  var q = u32(f32(a) / f32(b));
  if (q * b > a) { q -= 1u; }
  if ((q + 1u) * b <= a) { q += 1u; }
  return q;
}

fn fold_at(item: u32, co: u32, oy: u32, ox: u32) -> f32 {
  let plane = p.h * p.w;
  let rows = p.cout * p.kh * p.kw;
  var v = 0.0;
  if (p.bias != 0u) { v = bias[co]; }
  let ty = oy + p.ph;
  let tx = ox + p.pw;
  if (p.dh == 1u && p.dw == 1u && max(ty, tx) < 16777216u) {
    // Taps ky = ry + jy sh land on input row y0 - jy.
    let y0 = div_small(ty, p.sh);
    let ry = ty - y0 * p.sh;
    let x0 = div_small(tx, p.sw);
    let rx = tx - x0 * p.sw;
    for (var jy = 0u; ry + jy * p.sh < p.kh && jy <= y0; jy++) {
      let y = y0 - jy;
      if (y >= p.h) { continue; }
      let ky = ry + jy * p.sh;
      for (var jx = 0u; rx + jx * p.sw < p.kw && jx <= x0; jx++) {
        let xx = x0 - jx;
        if (xx >= p.w) { continue; }
        let row = (co * p.kh + ky) * p.kw + rx + jx * p.sw;
        v += cols[(item * rows + row) * plane + y * p.w + xx];
      }
    }
    return v;
  }
  for (var ky = 0u; ky < p.kh; ky++) {
    let ty = i32(oy + p.ph) - i32(ky * p.dh);
    if (ty < 0 || u32(ty) % p.sh != 0u || u32(ty) / p.sh >= p.h) { continue; }
    let y = u32(ty) / p.sh;
    for (var kx = 0u; kx < p.kw; kx++) {
      let tx = i32(ox + p.pw) - i32(kx * p.dw);
      if (tx < 0 || u32(tx) % p.sw != 0u || u32(tx) / p.sw >= p.w) { continue; }
      let xx = u32(tx) / p.sw;
      let row = (co * p.kh + ky) * p.kw + kx;
      v += cols[(item * rows + row) * plane + y * p.w + xx];
    }
  }
  return v;
}

@compute @workgroup_size(256)
fn fold(@builtin(global_invocation_id) gid: vec3u, @builtin(num_workgroups) nwg: vec3u) {
  let i0 = run_start(gid, nwg);
  if (i0 >= p.count) { return; }
  let shape = vec4u(p.count / (p.cout * p.oh * p.ow), p.cout, p.oh, p.ow);
  var idx = unravel4(i0, shape);
  for (var i = i0; i < min(i0 + run, p.count); i++) {
    out[i] = fold_at(idx.x, idx.y, idx.z, idx.w);
    idx = next4(idx, shape);
  }
}

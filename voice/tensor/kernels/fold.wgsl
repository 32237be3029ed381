// The gather half of a transposed 2-D convolution: `cols` holds, per item,
// the product [cout * kh * kw, h * w] of the transposed weights and the
// input; each output position sums the taps that land on it, plus the bias.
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

@compute @workgroup_size(256)
fn fold(@builtin(global_invocation_id) gid: vec3u, @builtin(num_workgroups) nwg: vec3u) {
  let i = flat_index(gid, nwg);
  if (i >= p.count) { return; }
  let ox = i % p.ow;
  let oy = (i / p.ow) % p.oh;
  let co = (i / (p.ow * p.oh)) % p.cout;
  let item = i / (p.ow * p.oh * p.cout);
  let plane = p.h * p.w;
  let rows = p.cout * p.kh * p.kw;
  var v = 0.0;
  if (p.bias != 0u) { v = bias[co]; }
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
  out[i] = v;
}

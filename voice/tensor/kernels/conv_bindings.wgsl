// The convolution kernels' parameters and bindings (conv.wgsl,
// conv_subgroups.wgsl).

struct Params {
  items: u32,
  cin: u32,
  h: u32,
  w: u32,
  cout: u32,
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
}

@group(0) @binding(0) var<uniform> p: Params;
@group(0) @binding(1) var<storage, read> x: array<f32>;
@group(0) @binding(2) var<storage, read> weight: array<f32>;
@group(0) @binding(3) var<storage, read> bias: array<f32>;
@group(0) @binding(4) var<storage, read_write> out: array<f32>;

// Output channel `r` at output position `c` (item, y, x), plus its bias;
// nothing outside the output.
fn put(r: u32, c: u32, v: f32) {
  let m = p.cout;
  let plane = p.oh * p.ow;
  if (r < m && c < p.items * plane) {
    var o = v;
    if (p.bias != 0u) { o += bias[r]; }
    out[((c / plane) * m + r) * plane + c % plane] = o;
  }
}

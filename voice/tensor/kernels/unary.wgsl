// Element-wise functions of one tensor.
//! import "tensor/kernels/index.wgsl"

struct Params {
  count: u32,
  op: u32,  // 0 GELU (erf form), 1 sigmoid, 2 square root, 3 x * scale + shift
  scale: f32,
  shift: f32,
}

@group(0) @binding(0) var<uniform> p: Params;
@group(0) @binding(1) var<storage, read> a: array<f32>;
@group(0) @binding(2) var<storage, read_write> out: array<f32>;

// Abramowitz and Stegun 7.1.26: absolute error below 1.5e-7.
fn erf_approx(x: f32) -> f32 {
  let z = abs(x);
  let t = 1.0 / (1.0 + 0.3275911 * z);
  let poly = t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429))));
  let y = 1.0 - poly * exp(-z * z);
  return select(y, -y, x < 0.0);
}

@compute @workgroup_size(256)
fn unary(@builtin(global_invocation_id) gid: vec3u, @builtin(num_workgroups) nwg: vec3u) {
  let i0 = run_start(gid, nwg);
  for (var i = i0; i < min(i0 + run, p.count); i++) {
    let x = a[i];
    var r = x * p.scale + p.shift;
    if (p.op == 0u) { r = x * (1.0 + erf_approx(x / 1.4142135)) * 0.5; }
    if (p.op == 1u) { r = sigmoid(x); }
    if (p.op == 2u) { r = sqrt(x); }
    out[i] = r;
  }
}

// Rain reveal edge pass, one fragment per emission texel: the display
// luminance of the source under the texel, the stronger of a fine Sobel and
// a Sobel over 4 x 4 boxes, and the contour's direction (across the
// gradient). Output (edge, luminance, tangent, alpha), rounded to binary16.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/power.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "fx/rain_reveal/rainShared.wgsl"

@group(0) @binding(0) var<uniform> params: RainParams;
@group(0) @binding(1) var src: texture_2d<f32>;

fn edgeSourcePixel(c: vec2i) -> vec2i {
  let emit = vec2i(params.emit.xy);
  let cell = clamp(c, vec2i(0), emit - 1);
  let size = vec2f(textureDimensions(src));
  let p = floor((vec2f(cell) + 0.5) * size / max(params.emit.xy, vec2f(1.0)));
  return vec2i(clamp(p, vec2f(0.0), size - 1.0));
}

fn edgeEncode(v: f32) -> f32 {
  let c = clamp(v, 0.0, 1.0);
  if (c <= 0.0031308) { return 12.92 * c; }
  return 1.055 * reproduciblePower(c, 1.0 / 2.4) - 0.055;
}

fn edgeLum(c: vec2i) -> f32 {
  let s = textureLoad(src, edgeSourcePixel(c), 0);
  return (0.2126 * edgeEncode(s.r) + 0.7152 * edgeEncode(s.g) + 0.0722 * edgeEncode(s.b)) * s.a;
}

fn edgeCoarseLum(c: vec2i) -> f32 {
  let side = i32(params.loops.y);
  var sum = 0.0;
  for (var k = 0; k < side * side; k = k + 1) {
    sum = sum + edgeLum(c * 4 + vec2i(k % side, k / side));
  }
  return sum / 16.0;
}

// The angle of the contour across the gradient (gy, gx), in 0 .. 2 pi.
fn edgeTangent(gy: f32, gx: f32) -> f32 {
  var a = 0.0;
  if (gy != 0.0 || gx != 0.0) { a = atan2(gy, gx); }
  a = a + 1.5707963267948966;
  if (a < 0.0) { a = a + 6.283185307179586; }
  return a;
}

fn edgeGradient(f: array<f32, 9>) -> vec2f {
  let gx = (f[2] - f[0]) + 2.0 * (f[5] - f[3]) + (f[8] - f[6]);
  let gy = (f[6] - f[0]) + 2.0 * (f[7] - f[1]) + (f[8] - f[2]);
  return vec2f(gx, gy);
}

@fragment
fn fs_edge(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let c = vec2i(floor(fragPos.xy));
  let taps = i32(params.loops.x);
  var fine: array<f32, 9>;
  for (var k = 0; k < taps; k = k + 1) {
    fine[k] = edgeLum(c + vec2i(k % 3 - 1, k / 3 - 1));
  }
  let g = edgeGradient(fine);
  var edge = rainLength(g) / 4.0;
  var tangent = edgeTangent(g.y, g.x);
  let cc = c >> vec2u(2u);
  var coarse: array<f32, 9>;
  for (var k = 0; k < taps; k = k + 1) {
    coarse[k] = edgeCoarseLum(cc + vec2i(k % 3 - 1, k / 3 - 1));
  }
  let cg = edgeGradient(coarse);
  let ce = rainLength(cg) / 4.0;
  if (ce > edge) {
    edge = ce;
    tangent = edgeTangent(cg.y, cg.x);
  }
  let alpha = textureLoad(src, edgeSourcePixel(c), 0).a;
  return round_half4(vec4f(edge, fine[4], tangent, alpha));
}

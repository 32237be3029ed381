// The tape's sRGB encode through the encode curve: per binade, the cubic
// Taylor coefficients of the encode, so no GPU pow decides a byte.

//! import "shared/wgsl/exactFma.wgsl"
//! import "fx/vhs/vhsShared.wgsl"

@group(0) @binding(5) var encode_curve: texture_2d<f32>;

fn encodeTape(v: f32) -> f32 {
  if (v <= 0.0031308) { return rmul(v, 12.92); }
  if (v == 1.0) { return 1.0; }
  let bits = bitcast<u32>(v);
  let row = i32(bits >> 23u) - 118;
  let column = i32((bits >> 15u) & 255u);
  let residual = f32(bits & 32767u) / 8388608.0;
  let k = textureLoad(encode_curve, vec2i(column, row), 0);
  // Horner from the cubic coefficient down to the constant (k.b, k.g, k.r).
  // Each product is under 2^-7 of its addend, so the rounded product and sum
  // nearly always give the fused step's bits, and plainIsFused says when.
  let p1 = rmul(k.a, residual);
  let s1 = radd(p1, k.b);
  let p2 = rmul(s1, residual);
  let s2 = radd(p2, k.g);
  let p3 = rmul(s2, residual);
  let s3 = radd(p3, k.r);
  if (plainIsFused(s1, k.b, p1) & plainIsFused(s2, k.g, p2) & plainIsFused(s3, k.r, p3)) { return s3; }
  // Written out: as a loop the compiler cannot unroll, the steps of every
  // fragment cost more than the two extra copies of the fused step.
  return exact_fma_moderate(exact_fma_moderate(exact_fma_moderate(k.a, residual, k.b), residual, k.g), residual, k.r);
}

// Whether s, the rounded sum of c and the rounded product p of a * r, is
// also the fused a * r + c, for a product at least 2^7 below c (in its
// exponent) and nothing near the subnormals. Then s - c is exact, and so is
// the rest t = c + p - s; t, like half the unit of s, is a whole multiple of
// the unit of p. Unless t is exactly that half, |t| is a unit of p short of
// it, and the product's own error, at most half that unit, keeps the exact
// a * r + c strictly nearer s than any neighbour: both neighbours lie a whole
// unit of s away unless s is a power of two.
fn plainIsFused(s: f32, c: f32, p: f32) -> bool {
  let t = radd(p, -radd(s, -c));
  let sb = bitcast<u32>(s);
  let half = bitcast<f32>((sb & 0x7f800000u) - 0x0c000000u);
  return (abs(t) != half) & ((sb & 0x007fffffu) != 0u);
}

fn sourceTone(v0: f32, brightness: f32, contrast: f32, gamma: f32) -> f32 {
  var v = max(v0, 0.0);
  if (gamma != 1.0) { v = pow(v, 1.0 / max(gamma, 0.0001)); }
  v = (v - 0.5) * (1.0 + contrast / 100.0) + 0.5;
  v = v + brightness / 100.0;
  return clamp(v, 0.0, 1.0);
}

// A linear source colour as the tape records it: clamped, encoded, toned
// by (brightness, contrast, gamma). One channel at a time, in a loop the
// compiler cannot unroll, so the encode is compiled once.
fn tapeColour(c: vec3f, tone: vec3f) -> vec3f {
  var out = vec3f(0.0);
  for (var i = 0u; i < opaque_count(3u); i++) {
    out[i] = sourceTone(encodeTape(clamp(c[i], 0.0, 1.0)), tone.x, tone.y, tone.z);
  }
  return out;
}

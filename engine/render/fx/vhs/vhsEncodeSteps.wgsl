// The encode curve's cubic at a residual, for the tape's sRGB encode
// (vhsEncode): plain rounded steps where they are shown to give the fused
// steps' bits, the fused steps otherwise.

//! import "shared/wgsl/exactFma.wgsl"
//! import "fx/vhs/vhsShared.wgsl"

// The curve texel k's cubic at the residual: Horner from the cubic
// coefficient down to the constant (k.b, k.g, k.r), each step the fused
// a * r + c. Each product is under 2^-7 of its addend, so the rounded
// product and sum nearly always give the fused step's bits, and plainIsFused
// says when.
fn encodeSteps(k: vec4f, residual: f32) -> f32 {
  let plain = encodePlainSteps(k, residual);
  if (plain.fused) { return plain.value; }
  // Written out: as a loop the compiler cannot unroll, the steps of every
  // fragment cost more than the two extra copies of the fused step.
  return exact_fma_moderate(exact_fma_moderate(exact_fma_moderate(k.a, residual, k.b), residual, k.g), residual, k.r);
}

// The cubic by rounded steps, and whether they give the fused steps' bits.
struct EncodePlain {
  value: f32,
  fused: bool,
}

fn encodePlainSteps(k: vec4f, residual: f32) -> EncodePlain {
  let p1 = rmul(k.a, residual);
  let s1 = radd(p1, k.b);
  let p2 = rmul(s1, residual);
  let s2 = radd(p2, k.g);
  let p3 = rmul(s2, residual);
  let s3 = radd(p3, k.r);
  return EncodePlain(s3, plainIsFused(s1, k.b, p1) & plainIsFused(s2, k.g, p2) & plainIsFused(s3, k.r, p3));
}

// Whether s, the rounded sum of c and the rounded product p of a * r, is
// also the fused a * r + c, for a product at least 2^7 below c (in its
// exponent) and nothing near the subnormals. Then s - c is exact, and so is
// the rest t = c + p - s; t, like half the unit of s, is a whole multiple of
// the unit of p. Unless t is exactly that half, |t| is a unit of p short of
// it, and the product's own error, at most half that unit, keeps the exact
// a * r + c strictly nearer s than any neighbour: both neighbours lie a whole
// unit of s away unless s is a power of two. Sound only for such operands
// (the curve's, from encode_curve_bytes); a change to the curve is checked
// again by the GPU test of its steps over every texel.
fn plainIsFused(s: f32, c: f32, p: f32) -> bool {
  let t = radd(p, -radd(s, -c));
  let sb = bitcast<u32>(s);
  let half = bitcast<f32>((sb & 0x7f800000u) - 0x0c000000u);
  return (abs(t) != half) & ((sb & 0x007fffffu) != 0u);
}

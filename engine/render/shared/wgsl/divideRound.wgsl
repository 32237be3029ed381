// Rounded quotients of divide.wgsl, cheaper where the plain quotient
// settles the rounding.

//! import "shared/wgsl/divide.wgsl"

// round(residualDivide2(a, b)), halves to even. The corrected quotient lies
// within a few units in the last place of the plain one, so where the plain
// one is more than a 64th from a half in both lanes (and below 4096, where a
// 64th is many such units) both round alike; nearer one, or at zero (whose
// sign the correction decides), the corrected one decides.
fn roundResidualDivide2(a: vec2f, b: vec2f) -> vec2f {
  let q = a / b;
  let f = q + 0.5 - floor(q + 0.5);
  if (all((abs(q) < vec2f(4096.0)) & (q != vec2f(0.0)) & (f > vec2f(1.0 / 64.0)) & (f < vec2f(63.0 / 64.0)))) {
    return round(q);
  }
  return round(residualDivide2(a, b));
}

// What the rasterizer's interpolation gives for a value alike at every
// corner of a triangle, for a program that reads the value itself instead
// of interpolating it: the plane through three equal values has zero slopes,
// which leave a normal value as it is and make a zero or subnormal +0 (as
// measured; the slopes' zeros carry signs that follow the triangle, so a
// zero's sign may differ, and a program reading this must not show it); an
// infinity's slopes are inf - inf, the negative default NaN, and so is the
// plane; a NaN stays the NaN it is, quieted. Written with bits, so no
// compiler folds it to the value.
fn planeConstant4(v: vec4f) -> vec4f {
  let bits = bitcast<vec4u>(v);
  let magnitude = bits & vec4u(0x7fffffffu);
  let planed = select(v, vec4f(0.0), magnitude < vec4u(0x00800000u));
  // An infinity's bits with these set are the default NaN's; a NaN's with
  // the quiet bit, its own quieted.
  let nan = bitcast<vec4f>(bits | select(vec4u(0x00400000u), vec4u(0xffc00000u), magnitude == vec4u(0x7f800000u)));
  return select(planed, nan, magnitude >= vec4u(0x7f800000u));
}

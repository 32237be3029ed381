// Rounding to IEEE binary16 (ties to even), kept in f32. A pass writes its
// result through round_half so that every GPU stores the same rgba16float
// bits, whatever its own conversion does (some truncate toward zero).

fn round_half(v: f32) -> f32 {
  let bits = bitcast<u32>(v);
  let mag = bits & 0x7fffffffu;
  if (mag > 0x7f800000u) { return v; }
  // 65520 and above round to infinity.
  if (mag >= 0x477ff000u) { return bitcast<f32>((bits & 0x80000000u) | 0x7f800000u); }
  // Below 2^-14: the binary16 subnormal grid of 2^-24.
  if (mag < 0x38800000u) { return round(v * 16777216.0) * 5.9604644775390625e-8; }
  return bitcast<f32>((bits + 0xfffu + ((bits >> 13u) & 1u)) & 0xffffe000u);
}

fn round_half4(v: vec4f) -> vec4f {
  return vec4f(round_half(v.x), round_half(v.y), round_half(v.z), round_half(v.w));
}

// Names the moves post pass and the effects use.
fn roundHalf(v: f32) -> f32 {
  return round_half(v);
}

fn roundHalf4(v: vec4f) -> vec4f {
  return round_half4(v);
}

// The tape's sRGB encode through the encode curve: per binade, the cubic
// Taylor coefficients of the encode, so no GPU pow decides a byte.

//! import "shared/wgsl/exactFma.wgsl"
//! import "fx/vhs/vhsShared.wgsl"
//! import "fx/vhs/vhsEncodeSteps.wgsl"

@group(0) @binding(5) var encode_curve: texture_2d<f32>;

fn encodeTape(v: f32) -> f32 {
  if (v <= 0.0031308) { return rmul(v, 12.92); }
  if (v == 1.0) { return 1.0; }
  let bits = bitcast<u32>(v);
  let row = i32(bits >> 23u) - 118;
  let column = i32((bits >> 15u) & 255u);
  let residual = f32(bits & 32767u) / 8388608.0;
  return encodeSteps(textureLoad(encode_curve, vec2i(column, row), 0), residual);
}

// The tone of (brightness, contrast, gamma) on encoded values v0; the
// gamma's power where it is not 1, decided once for the three channels.
fn sourceTone(v0: vec3f, tone: vec3f) -> vec3f {
  var v = max(v0, vec3f(0.0));
  if (tone.z != 1.0) { v = pow(v, vec3f(1.0 / max(tone.z, 0.0001))); }
  v = (v - 0.5) * (1.0 + tone.y / 100.0) + 0.5;
  v = v + tone.x / 100.0;
  return clamp(v, vec3f(0.0), vec3f(1.0));
}

// A linear source colour as the tape records it: clamped, encoded, toned
// by (brightness, contrast, gamma). The encode one channel at a time, in a
// loop the compiler cannot unroll, so it is compiled once.
fn tapeColour(c: vec3f, tone: vec3f) -> vec3f {
  var out = vec3f(0.0);
  for (var i = 0u; i < opaque_count(3u); i++) {
    out[i] = encodeTape(clamp(c[i], 0.0, 1.0));
  }
  return sourceTone(out, tone);
}

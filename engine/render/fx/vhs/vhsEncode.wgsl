// The tape's sRGB encode through the encode curve: per binade, the cubic
// Taylor coefficients of the encode, so no GPU pow decides a byte.

//! import "shared/wgsl/exactFma.wgsl"
//! import "fx/vhs/vhsShared.wgsl"
//! import "fx/vhs/vhsEncodeSteps.wgsl"

@group(0) @binding(5) var encode_curve: texture_storage_2d<rgba32float, read>;

// The curve texel at `t`, held to the curve's 256 x 9 texels as a sampled
// load would hold it (a storage load outside gives another value).
fn curveTexel(t: vec2i) -> vec4f {
  return textureLoad(encode_curve, clamp(t, vec2i(0), vec2i(255, 8)));
}

fn encodeTape(v: f32) -> f32 {
  if (v <= 0.0031308) { return rmul(v, 12.92); }
  if (v == 1.0) { return 1.0; }
  let at = encodeAt(v);
  return encodeSteps(curveTexel(at.texel), at.residual);
}

// The curve texel of v and v's residual in its column. The curve's 9 rows
// hold v in (0.0031308, 1); another v gives a row outside them.
struct EncodeAt {
  texel: vec2i,
  residual: f32,
}

fn encodeAt(v: f32) -> EncodeAt {
  let bits = bitcast<u32>(v);
  let row = i32(bits >> 23u) - 118;
  let column = i32((bits >> 15u) & 255u);
  return EncodeAt(vec2i(column, row), f32(bits & 32767u) / 8388608.0);
}

// encodeTape of v in [0, 1] by its rounded steps: fused false where those
// are not the fused steps' bits (encodeTape's value is then another). The
// curve is read for every v, outside its rows for v below 2^-9 (a negative
// row) and at 1 (row 9); at or below 0.0031308 and at 1 the read is unused.
fn encodeTapePlain(v: f32) -> EncodePlain {
  let at = encodeAt(v);
  let plain = encodePlainSteps(curveTexel(at.texel), at.residual);
  if (v <= 0.0031308) { return EncodePlain(rmul(v, 12.92), true); }
  return EncodePlain(select(plain.value, 1.0, v == 1.0), plain.fused | (v == 1.0));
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
// by (brightness, contrast, gamma). The rounded steps of the three channels
// written out; where any of them is not the fused steps' bits, the encode
// again one channel at a time, in a loop the compiler cannot unroll, so its
// fused steps are compiled once.
fn tapeColour(c: vec3f, tone: vec3f) -> vec3f {
  let v = clamp(c, vec3f(0.0), vec3f(1.0));
  let r = encodeTapePlain(v.r);
  let g = encodeTapePlain(v.g);
  let b = encodeTapePlain(v.b);
  var out = vec3f(r.value, g.value, b.value);
  if (!(r.fused & g.fused & b.fused)) {
    for (var i = 0u; i < opaque_count(3u); i++) {
      out[i] = encodeTape(v[i]);
    }
  }
  return sourceTone(out, tone);
}

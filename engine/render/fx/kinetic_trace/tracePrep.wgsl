// Prep pass, one fragment per processing pixel: the source laid over black,
// resampled with weights on a 1/256 grid in binary16 steps, and encoded to
// display bytes through the encoding table. Alpha 1. The source and the
// axes are read as storage textures: every texel read lies inside them.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "fx/kinetic_trace/traceBytes.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(1) var src: texture_storage_2d<rgba16float, read>;
@group(0) @binding(2) var<storage, read> encoding: array<u32>;
// Per column (row 0) and row (row 1): the first source texel and the weight
// of the next (the axes pass).
@group(0) @binding(3) var axes_tex: texture_storage_2d<rg32float, read>;

fn overBlack(p: vec2i) -> vec4f {
  let c = textureLoad(src, p);
  return round_half4(vec4f(c.rgb * c.a, c.a));
}

// The binary16 bit pattern of a value in 0..1 that binary16 holds exactly;
// a subnormal's pattern is a whole number below 1024: no conversion.
fn halfBits(v: f32) -> u32 {
  if (v < 6.103515625e-5) { return wholeToU32(round(v * 16777216.0)); }
  let bits = bitcast<u32>(v);
  return ((((bits >> 23u) & 0xffu) - 112u) << 10u) | ((bits >> 13u) & 0x3ffu);
}

// The fused blend a + (b - a) w for a weight on the 1/256 grid, which has
// at most 8 significant bits: the short fused step.
fn lerpFused3(a: vec3f, b: vec3f, w: f32) -> vec3f {
  var v = vec3f(0.0);
  for (var i = 0u; i < opaque_count(3u); i = i + 1u) {
    v[i] = exact_fma_short(b[i] - a[i], w, a[i]);
  }
  return v;
}

fn encodeByte(v: f32) -> f32 {
  let h = halfBits(clamp(v, 0.0, 1.0));
  let byte = (encoding[h / 4u] >> (8u * (h % 4u))) & 0xffu;
  return trace_bytes[byte];
}

@fragment
fn fs_prep(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let srcSize = vec2f(textureDimensions(src));
  let at = vec2i(wholeToU32x2(floor(pos.xy)));
  let column = textureLoad(axes_tex, vec2i(at.x, 0));
  let row = textureLoad(axes_tex, vec2i(at.y, 1));
  let a = vec2f(column.r, row.r);
  let b = min(a + 1.0, srcSize - 1.0);
  let wx = column.g;
  let wy = row.g;
  // Whole texels of the source: no conversion.
  let ia = vec2i(wholeToU32x2(a));
  let ib = vec2i(wholeToU32x2(b));
  // The colour channels only: alpha is not stored.
  let top = lerpFused3(overBlack(ia).rgb, overBlack(vec2i(ib.x, ia.y)).rgb, wx);
  let bottom = lerpFused3(overBlack(vec2i(ia.x, ib.y)).rgb, overBlack(ib).rgb, wx);
  let v = lerpFused3(top, bottom, wy);
  let c = vec3f(round_half(v.x), round_half(v.y), round_half(v.z));
  return vec4f(encodeByte(c.r), encodeByte(c.g), encodeByte(c.b), 1.0);
}

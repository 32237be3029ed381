// Rain reveal emission pass, one fragment per emission texel: how bright
// the drops born there are and how often they are born (highlights, shadows
// and contours, each ramped from the threshold over the softness), gated by
// the picture's coverage except on strong contours. Output (value, weight,
// tangent, normalised contour strength), rounded to binary16.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "fx/rain_reveal/rainShared.wgsl"

@group(0) @binding(0) var<uniform> params: RainParams;
@group(0) @binding(1) var raw_tex: texture_2d<f32>;
@group(0) @binding(2) var<storage, read> maxima: array<u32, 4>;

@fragment
fn fs_emit(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let raw = textureLoad(raw_tex, vec2i(floor(fragPos.xy)), 0);
  let peak = bitcast<f32>(maxima[0]);
  var escale = 0.0;
  if (peak > 0.001) { escale = rainDiv(1.0, 0.55 * peak); }
  let tmag = min(1.0, raw.x * escale);
  let th = params.emit.z;
  let soft = max(0.001, params.emit.w);
  let lum = raw.y;
  let alpha = raw.w;
  var value = 0.0;
  var weight = 0.0;
  var stand = 0.0;
  if (params.flags.x > 0.5) {
    let s = clamp(rainDiv(lum - th, soft), 0.0, 1.0);
    value = max(value, s);
    weight = weight + s;
  }
  if (params.flags.y > 0.5) {
    let s = clamp(rainDiv((1.0 - lum) - th, soft) * alpha, 0.0, 1.0);
    value = max(value, s);
    weight = weight + s;
  }
  if (params.flags.z > 0.5) {
    stand = select(0.0, 0.6, tmag > 0.2);
    let s = clamp(rainDiv(tmag - th, soft) * max(alpha, stand), 0.0, 1.0);
    value = max(value, s);
    weight = weight + s * params.flags.w;
  }
  let gate = max(alpha, stand);
  return round_half4(vec4f(value * gate, weight * gate, raw.z, tmag));
}

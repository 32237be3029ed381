// Meets an effect's output with the picture the effect was given, weighted
// by opacity and a tonal-range mask of the input. Tonal ranges: 0 all,
// 1 highlights, 2 midtones, 3 shadows, 4 edges (never renumbered).

//! import "graph/passes/color.wgsl"
//! import "graph/passes/blend.wgsl"

struct MixParams {
  mode: u32,
  opacity: f32,
  appears: u32,
  softness: f32,
  texel: vec2f,
}

@group(0) @binding(0) var<uniform> params: MixParams;
@group(0) @binding(1) var input_tex: texture_2d<f32>;
@group(0) @binding(2) var fx_tex: texture_2d<f32>;
@group(0) @binding(3) var mix_sampler: sampler;

// Display-encoded luminance of the input, clamped to 0..1 first.
fn display_luma(uv: vec2f) -> f32 {
  let c = textureSampleLevel(input_tex, mix_sampler, uv, 0.0).rgb;
  return encode_channel(clamp(luminance(c), 0.0, 1.0));
}

fn tone_mask(appears: u32, l: f32, softness: f32) -> f32 {
  let s = 0.05 + softness * 0.45;
  switch appears {
    case 1u: { return smoothstep(0.6 - s, 0.6 + s, l); }
    case 2u: { return smoothstep(0.25 - s, 0.25 + s, l) * (1.0 - smoothstep(0.75 - s, 0.75 + s, l)); }
    case 3u: { return 1.0 - smoothstep(0.4 - s, 0.4 + s, l); }
    default: { return 1.0; }
  }
}

// Sobel magnitude of the display luminance; y grows downwards.
fn edge_mask(uv: vec2f) -> f32 {
  let d = params.texel * (1.0 + 3.0 * params.softness);
  let tl = display_luma(uv + vec2f(-d.x, -d.y));
  let t = display_luma(uv + vec2f(0.0, -d.y));
  let tr = display_luma(uv + vec2f(d.x, -d.y));
  let l = display_luma(uv + vec2f(-d.x, 0.0));
  let r = display_luma(uv + vec2f(d.x, 0.0));
  let bl = display_luma(uv + vec2f(-d.x, d.y));
  let b = display_luma(uv + vec2f(0.0, d.y));
  let br = display_luma(uv + vec2f(d.x, d.y));
  let gx = (tr + 2.0 * r + br) - (tl + 2.0 * l + bl);
  let gy = (bl + 2.0 * b + br) - (tl + 2.0 * t + tr);
  return smoothstep(0.8, 2.4, length(vec2f(gx, gy)));
}

@fragment
fn fs_mix(@location(0) uv: vec2f) -> @location(0) vec4f {
  let base = textureSampleLevel(input_tex, mix_sampler, uv, 0.0);
  let fx = textureSampleLevel(fx_tex, mix_sampler, uv, 0.0);
  var mask = 1.0;
  if (params.appears == 4u) {
    mask = edge_mask(uv);
  } else {
    mask = tone_mask(params.appears, encode_channel(clamp(luminance(base.rgb), 0.0, 1.0)), params.softness);
  }
  let weight = clamp(params.opacity, 0.0, 1.0) * mask;
  if (params.mode == 0u) {
    return mix(base, fx, weight);
  }
  let coverage = clamp(fx.a * weight, 0.0, 1.0);
  return vec4f(blend(params.mode, base.rgb, fx.rgb, coverage), max(base.a, coverage));
}

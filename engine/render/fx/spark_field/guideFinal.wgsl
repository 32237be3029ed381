// The refined matte at half the frame: the fitted line replaces the matte
// only where its local mean is neither near 0 nor near 1.
//! import "fx/spark_field/sparkCommon.wgsl"

struct Guide {
  v: vec4f,  // strength, eps
}

@group(0) @binding(0) var<uniform> guide: Guide;
@group(0) @binding(1) var coef_tex: texture_2d<f32>;
@group(0) @binding(2) var src: texture_2d<f32>;
@group(0) @binding(3) var mask_tex: texture_2d<f32>;
@group(0) @binding(4) var samp: sampler;

@fragment
fn fs_final(@builtin(position) frag: vec4f, @location(0) uv: vec2f) -> @location(0) vec4f {
  let c = textureSampleLevel(coef_tex, samp, uv, 0.0);
  let i = sfLuma(textureSampleLevel(src, samp, uv, 0.0).rgb);
  let raw = textureSampleLevel(mask_tex, samp, uv, 0.0).r;
  let q = smoothstep(0.22, 0.72, clamp(c.r * i + c.g, 0.0, 1.0));
  let band = smoothstep(0.02, 0.12, c.b) * (1.0 - smoothstep(0.88, 0.98, c.b));
  return vec4f(mix(raw, q, band * guide.v.x), 0.0, 0.0, 1.0);
}

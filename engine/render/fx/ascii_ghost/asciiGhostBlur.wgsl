// Ascii ghost, one leg of the separable Gaussian bloom: fifteen taps at
// offsets -7..7 steps of max(0.4 sigma, 1) texels. The first (across) leg
// premultiplies each tap, in display values when asked.
//! import "shared/wgsl/zelk/color.wgsl"
//! import "shared/wgsl/color.wgsl"

struct BlurParams {
  plan: vec4f,
  display: f32,
}

@group(0) @binding(0) var<uniform> blur: BlurParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var src_sampler: sampler;

@fragment
fn fs_blur(@location(0) uv: vec2f) -> @location(0) vec4f {
  let sigma = max(blur.plan.x, 0.0001);
  let texel = 1.0 / max(blur.plan.zw, vec2f(1.0));
  let across = blur.plan.y < 0.5;
  let axis = select(vec2f(0.0, 1.0), vec2f(1.0, 0.0), across);
  let stepTexels = max(0.4 * sigma, 1.0);
  var sum = vec4f(0.0);
  var total = 0.0;
  for (var i = -7; i <= 7; i = i + 1) {
    let offset = f32(i) * stepTexels;
    let w = exp(-0.5 * offset * offset / (sigma * sigma));
    var t = textureSampleLevel(src, src_sampler, uv + axis * offset * texel, 0.0);
    if (across) {
      var rgb = t.rgb;
      if (blur.display > 0.5) { rgb = encodeDisplay(rgb); }
      t = vec4f(rgb * t.a, t.a);
    }
    sum = sum + t * w;
    total = total + w;
  }
  return sum / max(total, 0.00001);
}

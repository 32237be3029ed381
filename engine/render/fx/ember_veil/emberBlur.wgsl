// One leg of the ember veil glow: five linear-weighted taps along the axis,
// spaced by the bloom radius.

//! import "shared/wgsl/exactFma.wgsl"
//! import "fx/ember_veil/emberShared.wgsl"
//! import "fx/ember_veil/emberSample.wgsl"
//! import "shared/wgsl/half.wgsl"

struct EmberBlurDir {
  axis: vec4f,  // (1, 0) horizontal, (0, 1) vertical
}

@group(0) @binding(0) var<uniform> params: EmberParams;
@group(0) @binding(1) var<uniform> blur: EmberBlurDir;
@group(0) @binding(2) var src: texture_2d<f32>;
@group(0) @binding(3) var ember_sampler: sampler;

@fragment
fn fs_blur(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let size = max(vec2f(textureDimensions(src, 0)), vec2f(1.0));
  let uv = emberUv(pos.xy, size);
  let radius = max(0.5, params.scene.w);
  let dir = vec2f(emberDivide(blur.axis.x * radius, size.x), emberDivide(blur.axis.y * radius, size.y));
  // The outer pairs run in a loop of opaque length, so that the sample is
  // compiled once per pair, not once per tap.
  var rgb = 0.227 * emberSampleLanes(src, uv, 3u).rgb;
  for (var i = 0u; i < opaque_count(2u); i++) {
    let w = select(0.070, 0.316, i == 0u);
    let o = select(3.230, 1.385, i == 0u) * dir;
    rgb += w * (emberSampleLanes(src, uv + o, 3u).rgb + emberSampleLanes(src, uv - o, 3u).rgb);
  }
  return roundHalf4(vec4f(rgb, 1.0));
}

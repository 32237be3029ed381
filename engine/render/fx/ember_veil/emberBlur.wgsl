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
  let uv = emberUvLooped(pos.xy, size);
  let radius = max(0.5, params.scene.w);
  let dir = emberUvLooped(blur.axis.xy * radius, size);
  // The centre, then each pair (+o, -o), in a loop of opaque length, so
  // that the sample is compiled once, not once per tap.
  var rgb = vec3f(0.0);
  var plus = vec3f(0.0);
  for (var k = 0u; k < opaque_count(5u); k++) {
    let i = (k - 1u) / 2u;
    let w = select(0.070, 0.316, i == 0u);
    let o = select(3.230, 1.385, i == 0u) * dir;
    let odd = (k & 1u) == 1u;
    let at = select(select(uv - o, uv + o, odd), uv, k == 0u);
    let s = emberSampleLanesLooped(src, at, 3u).rgb;
    if (k == 0u) {
      rgb = 0.227 * s;
    } else if (odd) {
      plus = s;
    } else {
      rgb += w * (plus + s);
    }
  }
  return roundHalf4(vec4f(rgb, 1.0));
}

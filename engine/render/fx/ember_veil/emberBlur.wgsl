// One leg of the ember veil glow: five linear-weighted taps along the axis,
// spaced by the bloom radius.

//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"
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
  // The step on an axis the leg does not take is 0 (a zero over the size).
  let step = blur.axis.xy * radius;
  var dir = vec2f(0.0);
  for (var a = 0u; a < opaque_count(2u); a++) {
    if (step[a] != 0.0) { dir[a] = residualDivideFusedLooped(step[a], size[a]); }
  }
  // The texel position of the centre tap; a tap moves it only on an axis
  // with a step (uv, never 0, is itself plus or minus a zero).
  let dims = vec2f(textureDimensions(src, 0));
  var centre = uv;
  for (var a = 0u; a < opaque_count(2u); a++) {
    centre[a] = exact_fma(uv[a], dims[a], -0.5);
  }
  // The centre, then each pair (+o, -o), read in a loop of opaque length,
  // so that the sample is compiled once, not once per tap.
  var taps: array<vec3f, 5>;
  for (var k = 0u; k < opaque_count(5u); k++) {
    let o = select(3.230, 1.385, k < 3u) * dir;
    var at = centre;
    if (k != 0u) {
      let moved = select(uv - o, uv + o, (k & 1u) == 1u);
      for (var a = 0u; a < opaque_count(2u); a++) {
        if (o[a] != 0.0) { at[a] = exact_fma(moved[a], dims[a], -0.5); }
      }
    }
    taps[k] = emberMixLanesLooped(src, at, 3u).rgb;
  }
  var rgb = 0.227 * taps[0];
  rgb += 0.316 * (taps[1] + taps[2]);
  rgb += 0.070 * (taps[3] + taps[4]);
  return roundHalf4(vec4f(rgb, 1.0));
}

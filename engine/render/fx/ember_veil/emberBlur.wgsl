// One leg of the ember veil glow: five linear-weighted taps along the axis,
// spaced by the bloom radius.

//! import "shared/wgsl/exactFma.wgsl"
//! import "fx/ember_veil/emberSample.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"
//! import "shared/wgsl/half.wgsl"

struct EmberBlurDir {
  axis: vec4f,  // (1, 0) horizontal, (0, 1) vertical
}

@group(0) @binding(0) var<uniform> blur: EmberBlurDir;
@group(0) @binding(1) var src: texture_storage_2d<rgba16float, read>;
@group(0) @binding(2) var axes_tex: texture_storage_2d<rgba32float, read>;

@fragment
fn fs_blur(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  // The leg's axis, and the texel positions of its taps from the glow axes:
  // along it the five taps' at the pixel's own coordinate, across it the
  // centre's for the centre tap and a moved tap's for the others (the
  // centre's too unless the radius is infinite).
  let along = select(0u, 1u, blur.axis.x == 0.0);
  let across = 1u - along;
  let coord = emberFragmentTexel(pos);
  let taps4 = textureLoad(axes_tex, vec2i(coord[along], i32(4u + 2u * along)));
  let tap5 = textureLoad(axes_tex, vec2i(coord[along], i32(5u + 2u * along))).x;
  let centre = textureLoad(axes_tex, vec2i(coord[across], i32(4u + 2u * across))).x;
  let across_moved = textureLoad(axes_tex, vec2i(coord[across], i32(5u + 2u * across))).y;
  // The centre, then each pair (+o, -o), read in a loop of opaque length,
  // so that the sample is compiled once, not once per tap.
  var taps: array<vec3f, 5>;
  for (var k = 0u; k < opaque_count(5u); k++) {
    var at = vec2f(select(across_moved, centre, k == 0u));
    at[along] = select(tap5, taps4[min(k, 3u)], k < 4u);
    taps[k] = emberMixLanesLooped(src, at, 3u).rgb;
  }
  var rgb = 0.227 * taps[0];
  rgb += 0.316 * (taps[1] + taps[2]);
  rgb += 0.070 * (taps[3] + taps[4]);
  return roundHalf4(vec4f(rgb, 1.0));
}

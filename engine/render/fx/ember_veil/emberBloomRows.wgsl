// Ember veil glow rows: the glow mixed across at each output column's texel
// position, one row per glow row, so that a composite look sample mixes only
// down between two of them. Every glow texel gives the bits of the
// composite's bilinear read, also where the column lies on a texel centre.

//! import "fx/ember_veil/emberSample.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(0) var bloom_tex: texture_storage_2d<rgba16float, read>;
@group(0) @binding(1) var axes_tex: texture_storage_2d<rgba32float, read>;

@fragment
fn fs_bloom_rows(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  // The column's bloom texel position, from the composite's axes.
  let texel = emberFragmentTexel(pos);
  let at = textureLoad(axes_tex, vec2i(texel.x, 0)).w;
  let span = emberSpan(at, f32(textureDimensions(bloom_tex).x));
  return emberMixAcross(bloom_tex, span, texel.y, 3u);
}

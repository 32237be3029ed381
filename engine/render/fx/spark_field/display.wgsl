// The source in display values.
//! import "fx/spark_field/sparkCommon.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(0) var src: texture_storage_2d<rgba16float, read>;

@fragment
fn fs_display(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  // The source may be smaller than the target: clamped to its last texel.
  let c = textureLoad(src, min(wholeToU32x2(floor(frag.xy)), textureDimensions(src) - 1u));
  return vec4f(sfEncode3(clamp(c.rgb, vec3f(0.0), vec3f(1.0))), c.a);
}

// The source in display values.
//! import "fx/spark_field/sparkCommon.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(0) var src: texture_2d<f32>;

@fragment
fn fs_display(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let c = textureLoad(src, wholeToU32x2(floor(frag.xy)), 0);
  return vec4f(sfEncode3(clamp(c.rgb, vec3f(0.0), vec3f(1.0))), c.a);
}

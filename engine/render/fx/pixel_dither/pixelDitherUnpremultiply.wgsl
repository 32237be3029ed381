// Pixel dither: the accumulated premultiplied samples back to straight alpha.
// The sums are rgba16float, read as a storage texture at the pixel of a
// target their size.
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(0) var src: texture_storage_2d<rgba16float, read>;

@fragment
fn fs(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let c = textureLoad(src, vec2i(wholeToU32x2(floor(frag.xy))));
  return vec4f(c.rgb / max(c.a, 0.00001), min(c.a, 1.0));
}

// Scatter mosaic: the picture's coverage under an output pixel (the texel
// itself at scale 1, else bilinear between picture texels).
//! import "fx/scatter_mosaic/scatterMosaicShared.wgsl"

fn smCover(src: texture_2d<f32>, frag: vec2f) -> f32 {
  let last = vec2i(textureDimensions(src)) - 1;
  if (sm.hdr.z <= 0.0) { return textureLoad(src, clamp(vec2i(frag), vec2i(0), last), 0).a; }
  let p = frag / sm.hdr.zw - 0.5;
  let a = floor(p);
  let f = p - a;
  let i = vec2i(a);
  let t00 = textureLoad(src, clamp(i, vec2i(0), last), 0).a;
  let t10 = textureLoad(src, clamp(i + vec2i(1, 0), vec2i(0), last), 0).a;
  let t01 = textureLoad(src, clamp(i + vec2i(0, 1), vec2i(0), last), 0).a;
  let t11 = textureLoad(src, clamp(i + vec2i(1, 1), vec2i(0), last), 0).a;
  return mix(mix(t00, t10, f.x), mix(t01, t11, f.x), f.y);
}

// Scatter mosaic: the picture's coverage under an output pixel (the texel
// itself at scale 1, else bilinear between picture texels).
//! import "fx/scatter_mosaic/scatterMosaicShared.wgsl"
//! import "shared/wgsl/texelQuad.wgsl"

fn smCover(src: texture_2d<f32>, frag: vec2f) -> f32 {
  let last = vec2i(textureDimensions(src)) - 1;
  if (sm.hdr.z <= 0.0) { return textureLoad(src, clamp(vec2i(frag), vec2i(0), last), 0).a; }
  return alphaBilinear(src, frag / sm.hdr.zw - 0.5, last);
}

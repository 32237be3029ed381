// Contour map, the canvas page's matte: the source texel when the source
// has the output's size, else bilinear between source texels.
//! import "fx/contour_map/contourMapShared.wgsl"
//! import "shared/wgsl/texelQuad.wgsl"

// The alpha of the source texel under `pixel`, held to texels 0..last.
fn cmTexelAlpha(src: texture_2d<f32>, pixel: vec2f, last: vec2i) -> f32 {
  return textureLoad(src, clamp(vec2i(floor(pixel)), vec2i(0), last), 0).a;
}

fn cmMatte(mp: MapParams, src: texture_2d<f32>, pixel: vec2f) -> f32 {
  let dims = vec2i(textureDimensions(src));
  let last = dims - 1;
  let outSize = vec2i(mp.size.xy);
  if (all(dims == outSize)) { return cmTexelAlpha(src, pixel, last); }
  return alphaBilinear(src, pixel * vec2f(dims) / max(mp.size.xy, vec2f(1.0)) - 0.5, last);
}

// The matte at an output pixel: the source texel at raster scale 1, else
// read from a source at the document's size.
fn cmMatteOf(mp: MapParams, src: texture_2d<f32>, pixel: vec2f, scaleOne: bool) -> f32 {
  if (scaleOne) { return cmTexelAlpha(src, pixel, vec2i(mp.size.xy) - 1); }
  return cmMatte(mp, src, pixel);
}

// Source pixels per output pixel: 1 at raster scale 1.
fn cmScaleOf(mp: MapParams, scaleOne: bool) -> f32 {
  return select(mp.misc.x, 1.0, scaleOne);
}

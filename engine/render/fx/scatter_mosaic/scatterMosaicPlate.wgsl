// Scatter mosaic plate: the paper under the marks, with the picture's
// coverage; nothing under transparent ink.
//! import "fx/scatter_mosaic/scatterMosaicShared.wgsl"
//! import "fx/scatter_mosaic/scatterMosaicCover.wgsl"

@group(0) @binding(1) var src: texture_2d<f32>;

@fragment
fn fs_plate(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  if (sm.fg.w > 0.5) { return vec4f(0.0); }
  let cover = smCover(src, frag.xy);
  if (cover < 10.0 / 255.0) { return vec4f(0.0); }
  let a = clamp(sm.bg.w * cover, 0.0, 1.0);
  return vec4f(sm.bg.rgb * a, a);
}

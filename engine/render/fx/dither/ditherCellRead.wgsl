// Dither cell read: one fragment per decision cell stores the cell's
// straight colour (one pixel or the average of its pixels) for the paint.
//! import "fx/dither/ditherShared.wgsl"

@group(0) @binding(0) var<uniform> params: DitherParams;
@group(0) @binding(1) var<uniform> ext: DitherExt;
@group(0) @binding(2) var src: texture_2d<f32>;

@fragment
fn fs_read(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return ditherCellRead(params, ext, src, floor(frag.xy));
}

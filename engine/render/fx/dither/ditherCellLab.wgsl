// Dither block mix, first pass: per decision cell its graded colour in
// OKLab, and 1 when it has picture under it.
//! import "fx/dither/ditherShared.wgsl"
//! import "fx/dither/ditherPalette.wgsl"

@group(0) @binding(0) var<uniform> params: DitherParams;
@group(0) @binding(1) var<uniform> ext: DitherExt;
@group(0) @binding(2) var src: texture_2d<f32>;

@fragment
fn fs_lab(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let color = ditherCellRead(params, ext, src, floor(frag.xy));
  if (color.a <= 0.001) {
    return vec4f(0.0);
  }
  return vec4f(ditherOklab(ditherGraded(params, color.rgb)), 1.0);
}

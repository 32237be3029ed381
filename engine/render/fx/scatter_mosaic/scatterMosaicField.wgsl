// Scatter mosaic two-tone field: (dark, on, coverage, 0) per cell.
//! import "shared/wgsl/half.wgsl"
//! import "fx/scatter_mosaic/scatterMosaicShared.wgsl"

@group(0) @binding(1) var cells: texture_2d<f32>;

@fragment
fn fs_field(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let c = vec2i(frag.xy);
  let cell = textureLoad(cells, c, 0);
  let dark = smDark(smDarkness(cell));
  return roundHalf4(vec4f(dark, select(0.0, 1.0, smOn(dark, c.x, c.y)), cell.a, 0.0));
}

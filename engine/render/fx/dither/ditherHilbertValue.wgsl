// Dither Hilbert values: per decision cell the value the walk carries and
// the even threshold it is held against, both in 4096ths, and whether the
// cell has picture under it.
//! import "shared/wgsl/ditherMotion.wgsl"
//! import "fx/dither/ditherShared.wgsl"
//! import "fx/dither/ditherPalette.wgsl"

@group(0) @binding(0) var<uniform> params: DitherParams;
@group(0) @binding(1) var<uniform> ext: DitherExt;
@group(0) @binding(2) var cellTex: texture_2d<f32>;
@group(0) @binding(3) var<uniform> dm: DitherMotionParams;

@fragment
fn fs_value(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let d = floor(frag.xy);
  let texel = textureLoad(cellTex, vec2i(d), 0);
  if (texel.a <= 0.001) {
    return vec4f(0.0);
  }
  let s = ditherSignalForCell(params, dm, vec2f(d.x * max(ext.mode.y, 1.0), d.y), params.cell.x);
  var value: f32;
  if (ext.mode.x > 1.5) {
    value = ditherPaletteMix(params, dm, d, texel.z, s);
  } else {
    value = ditherToneSplit(params, dm, d, texel, s).y;
  }
  let threshold = clamp(0.5 * params.dither.x + ditherMotionThreshold(dm, s), 0.0, 1.0);
  return vec4f(round(value * 4096.0), round(threshold * 4096.0), 1.0, 0.0);
}

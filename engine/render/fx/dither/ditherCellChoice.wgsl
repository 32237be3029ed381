// Dither cell choice: per decision cell its palette pair and the mix toward
// the second colour, (a, b, m, alpha); with one pair per block the cell
// takes its block's pair.
//! import "fx/dither/ditherShared.wgsl"
//! import "fx/dither/ditherPalette.wgsl"

@group(0) @binding(0) var<uniform> params: DitherParams;
@group(0) @binding(1) var<uniform> ext: DitherExt;
@group(0) @binding(2) var src: texture_2d<f32>;
@group(0) @binding(3) var blockTex: texture_2d<f32>;
@group(0) @binding(4) var palTex: texture_2d<f32>;

@fragment
fn fs_choice(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let d = floor(frag.xy);
  let color = ditherCellRead(params, ext, src, d);
  if (color.a <= 0.001) {
    return vec4f(0.0);
  }
  if (ext.mode.z > 2.5 && ext.mode.z < 3.5) {
    let last = vec2i(textureDimensions(blockTex)) - 1;
    let block = textureLoad(blockTex, min(vec2i(d) / 8, last), 0);
    let a = clamp(i32(round(block.x)), 0, 15);
    let b = clamp(i32(round(block.y)), 0, 15);
    let m = ditherSegMix(ditherGraded(params, color.rgb), ditherPalColor(palTex, a).rgb, ditherPalColor(palTex, b).rgb);
    return vec4f(f32(a), f32(b), m, color.a);
  }
  return vec4f(ditherCellChoice(params, ext, palTex, color), color.a);
}

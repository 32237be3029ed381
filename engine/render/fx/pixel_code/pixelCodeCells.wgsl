// Pixel code: one cell per texel, its mean colour and tone (cell texture)
// and its alpha, visibility, hit ratio and coverage (matte texture).
//! import "shared/wgsl/half.wgsl"
//! import "fx/pixel_code/pixelCodeShared.wgsl"
//! import "fx/pixel_code/pixelCodeAnalysis.wgsl"

@group(0) @binding(0) var<uniform> analysis: AnalysisParams;
@group(0) @binding(1) var src_tex: texture_2d<f32>;
@group(0) @binding(2) var bg_tex: texture_2d<f32>;

@fragment
fn fs_cells(@builtin(position) frag: vec4f) -> PcCell {
  let cell = vec2i(frag.xy);
  let bg = textureLoad(bg_tex, vec2i(0), 0).rgb;
  let s = pcWalk(analysis, src_tex, bg, cell, 0, pcWalkedRows(analysis, src_tex, cell));
  return pcFinish(analysis, s);
}

// Pixel code, split analysis: each cell's walked rows cut into `band.z`
// bands, one texel per band (column c, row r x bands + k), unfinished sums.
//! import "shared/wgsl/half.wgsl"
//! import "fx/pixel_code/pixelCodeShared.wgsl"
//! import "fx/pixel_code/pixelCodeAnalysis.wgsl"

@group(0) @binding(0) var<uniform> analysis: AnalysisParams;
@group(0) @binding(1) var src_tex: texture_2d<f32>;
@group(0) @binding(2) var bg_tex: texture_2d<f32>;

struct PcBand {
  @location(0) weighted: vec4f,
  @location(1) counts: vec4f,
}

@fragment
fn fs_rows(@builtin(position) frag: vec4f) -> PcBand {
  let at = vec2i(frag.xy);
  let bands = max(1, i32(analysis.band.z));
  let cell = vec2i(at.x, at.y / bands);
  let k = at.y - cell.y * bands;
  let walked = pcWalkedRows(analysis, src_tex, cell);
  let bg = textureLoad(bg_tex, vec2i(0), 0).rgb;
  let s = pcWalk(analysis, src_tex, bg, cell, k * walked / bands, (k + 1) * walked / bands);
  return PcBand(vec4f(s.rgb, s.lum), vec4f(s.alpha, s.hits, s.count, 0.0));
}

// Pixel code, split analysis: a cell's bands added in order and finished
// into the cell and matte texels.
//! import "shared/wgsl/half.wgsl"
//! import "fx/pixel_code/pixelCodeShared.wgsl"
//! import "fx/pixel_code/pixelCodeAnalysis.wgsl"

@group(0) @binding(0) var<uniform> analysis: AnalysisParams;
@group(0) @binding(1) var weighted_tex: texture_2d<f32>;
@group(0) @binding(2) var counts_tex: texture_2d<f32>;

@fragment
fn fs_finish(@builtin(position) frag: vec4f) -> PcCell {
  let cell = vec2i(frag.xy);
  let bands = max(1, i32(analysis.band.z));
  var s = PcSums(vec3f(0.0), 0.0, 0.0, 0.0, 0.0);
  for (var k = 0; k < bands; k = k + 1) {
    let at = vec2i(cell.x, cell.y * bands + k);
    let w = textureLoad(weighted_tex, at, 0);
    let n = textureLoad(counts_tex, at, 0);
    s.rgb = s.rgb + w.rgb;
    s.lum = s.lum + w.a;
    s.alpha = s.alpha + n.x;
    s.hits = s.hits + n.y;
    s.count = s.count + n.z;
  }
  return pcFinish(analysis, s);
}

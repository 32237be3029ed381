// Pixel code, split analysis: the corner-band columns added up into the
// background colour.
//! import "shared/wgsl/half.wgsl"
//! import "fx/pixel_code/pixelCodeShared.wgsl"
//! import "fx/pixel_code/pixelCodeAnalysis.wgsl"

@group(0) @binding(0) var<uniform> analysis: AnalysisParams;
@group(0) @binding(1) var columns_tex: texture_2d<f32>;

@fragment
fn fs_sum(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let side = pcBandSide(analysis);
  var sum = vec4f(0.0);
  for (var k = 0; k < 4; k = k + 1) {
    for (var x = 0; x < side; x = x + 1) {
      sum = sum + textureLoad(columns_tex, vec2i(x, k), 0);
    }
  }
  return roundHalf4(sum / f32(4 * side * side));
}

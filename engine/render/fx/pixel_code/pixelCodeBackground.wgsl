// Pixel code: the background colour, the mean of the four square corner
// bands of the source, into one texel.
//! import "shared/wgsl/half.wgsl"
//! import "fx/pixel_code/pixelCodeShared.wgsl"
//! import "fx/pixel_code/pixelCodeAnalysis.wgsl"

@group(0) @binding(0) var<uniform> analysis: AnalysisParams;
@group(0) @binding(1) var src_tex: texture_2d<f32>;

@fragment
fn fs_background(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let side = pcBandSide(analysis);
  let dims = vec2i(textureDimensions(src_tex));
  var sum = vec4f(0.0);
  for (var k = 0; k < 4; k = k + 1) {
    let origin = pcCornerOrigin(k, side, dims);
    for (var y = 0; y < side; y = y + 1) {
      for (var x = 0; x < side; x = x + 1) {
        sum = sum + pcTexel(src_tex, origin + vec2i(x, y));
      }
    }
  }
  return roundHalf4(sum / f32(4 * side * side));
}

// Pixel code, split analysis: one column of one corner band per texel
// (band wide, four corners tall), unfinished sums.
//! import "shared/wgsl/half.wgsl"
//! import "fx/pixel_code/pixelCodeShared.wgsl"
//! import "fx/pixel_code/pixelCodeAnalysis.wgsl"

@group(0) @binding(0) var<uniform> analysis: AnalysisParams;
@group(0) @binding(1) var src_tex: texture_2d<f32>;

@fragment
fn fs_columns(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let side = pcBandSide(analysis);
  let dims = vec2i(textureDimensions(src_tex));
  let at = vec2i(frag.xy);
  let origin = pcCornerOrigin(at.y, side, dims);
  var sum = vec4f(0.0);
  for (var y = 0; y < side; y = y + 1) {
    sum = sum + pcTexel(src_tex, origin + vec2i(at.x, y));
  }
  return sum;
}

// Pixel dither resolve: the plate laid under the ink; a single sample is
// written straight, sub-samples accumulate premultiplied with binary16
// rounding so that every back end sums them alike. The ink, cells and
// previous sums are rgba16float, read as storage textures: every texel read
// lies inside them (the pixel, of a target the output's size, and a cell
// clamped to the grid).
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"
//! import "fx/pixel_dither/pixelDitherPixel.wgsl"

@group(0) @binding(0) var ink: texture_storage_2d<rgba16float, read>;
@group(0) @binding(1) var<uniform> paper: vec4f;        // plate colour, plate opacity
@group(0) @binding(2) var<uniform> sampleInfo: vec4f;   // weight, accumulate, sub-sample offset x, y
@group(0) @binding(3) var<uniform> resolveInfo: vec4f;  // pixel scale, block edge, coverage check, first sample
@group(0) @binding(4) var sourceCells: texture_storage_2d<rgba16float, read>;
@group(0) @binding(5) var previous: texture_storage_2d<rgba16float, read>;

@fragment
fn fs(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let at = vec2i(wholeToU32x2(floor(frag.xy)));  // the pixel
  let i = textureLoad(ink, at);
  let paperPlate = vec4f(paper.rgb * paper.a, paper.a);
  // Under ink of alpha 1 a plate of positive finite lanes (or +0) adds +0,
  // as no plate does: its cover is not read.
  let hidden = i.a == 1.0 && all(bitcast<vec4u>(paperPlate) < vec4u(0x7f800000u));
  var plate = vec4f(0.0);
  if (paper.a > 0.001 && !hidden) {
    let p = pdPixelCentre(frag.xy + sampleInfo.zw, resolveInfo.x);
    let last = vec2f(vec2i(textureDimensions(sourceCells)) - 1);
    let home = vec2i(wholeTexels(exact_div_floor(p, vec2f(resolveInfo.y)), last));
    if (resolveInfo.z < 0.5 || textureLoad(sourceCells, home).a > 0.001) { plate = paperPlate; }
  }
  let acc = i + plate * (1.0 - i.a);
  if (sampleInfo.y > 0.5) {
    var before = vec4f(0.0);
    if (resolveInfo.w < 0.5) { before = textureLoad(previous, at); }
    return round_half4(before + round_half4(acc * sampleInfo.x));
  }
  if (acc.a <= 0.0001) { return vec4f(0.0); }
  return vec4f(acc.rgb / acc.a, acc.a);
}
